// The ports' contracts, run against the portable layer.
#include "platform/contract/file_system_contract.h"
#include "platform/contract/registry_contract.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/hive_registry.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Portable, FileSystemContract,
                         testing::Values(FileSystemFactory{
                             "Disk", [] { return std::make_unique<DiskFileSystem>(); }}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Portable, RegistryContract,
                         testing::Values(RegistryFactory{
                             "Hive", [] { return std::make_unique<HiveRegistry>(""); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
