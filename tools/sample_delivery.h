// Builds a sample delivery folder and a sandbox product to install it into.
#ifndef TOOLS_SAMPLE_DELIVERY_H_
#define TOOLS_SAMPLE_DELIVERY_H_

#include <filesystem>
#include <string>

struct SampleLayout {
  std::filesystem::path delivery;  // info.txt, filecopy.avi, content, documents
  std::filesystem::path product;   // the sandbox product's install folder
  std::filesystem::path hive;      // the sandbox registry, with the product key
};

// Writes the sample under |root| (its delivery, sandbox/Velmoric and
// sandbox/HKEY_LOCAL_MACHINE.reg), replacing an earlier sample there. Returns
// false, with |err| set, when it cannot be written.
bool WriteSampleDelivery(const std::filesystem::path& root, SampleLayout* layout,
                         std::string* err);

// Writes a delivery under |root| as WriteSampleDelivery does, but with one
// example of each mistake the delivery check finds (and the same sandbox
// product). |special_files|: also a FIFO and a link leading outside the
// delivery, which a Windows file system cannot hold.
bool WriteBrokenDelivery(const std::filesystem::path& root, bool special_files,
                         SampleLayout* layout, std::string* err);

// Writes a hive whose product key has "path" = |product_folder| (with a final
// separator) and "version" = |version|.
bool WriteProductHive(const std::filesystem::path& hive,
                      const std::string& product_folder, const std::string& version,
                      std::string* err);

#endif  // TOOLS_SAMPLE_DELIVERY_H_
