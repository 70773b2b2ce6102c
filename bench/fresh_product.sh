# Sourced by the benchmarks: fresh_product makes $product an empty product
# folder (its program and nothing else) and $hive a registry file holding
# only the product's key, with no install records or lock beside it.
fresh_product() {
  rm -rf "$product" "$hive" "$hive.records" "$hive.lock"
  mkdir -p "$product"
  echo placeholder >"$product/Velmoric_1.0.exe"
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"path"="%s/"\r\n"version"="1.0"\r\n' \
    "$product" >"$hive"
}
