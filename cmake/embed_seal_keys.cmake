# Writes OUT, a source that defines CarriedSealKeys() as the text of the PEM
# file IN (empty IN: no keys). Run as a build step, so that a changed key
# file is carried by the next build.
set(text "")
if(IN)
  file(READ "${IN}" text)
  if(NOT text MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "${IN} holds no PEM public key")
  endif()
  if(text MATCHES "PRIVATE")
    message(FATAL_ERROR "${IN} holds a private key: only public keys are carried")
  endif()
endif()
file(WRITE "${OUT}.new" "// Generated from ${IN} by cmake/embed_seal_keys.cmake.\n"
  "#include \"seal/carried_keys.h\"\n\n"
  "std::string_view CarriedSealKeys() {\n  return R\"pem(${text})pem\";\n}\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
