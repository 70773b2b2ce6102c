#!/usr/bin/env bash
# make_test_ca.sh DIR: a throwaway certificate authority and a code-signing
# certificate it issued, for the release tests. Writes in DIR:
#   ca.pem          the authority's certificate (public)
#   signer.pfx      the code-signing key and certificate, with the chain
#   password.txt    the .pfx's password, random
# The keys live only in DIR, which the caller removes; passwords go to
# openssl as files, never on its command line.
set -euo pipefail
dir=$1
cd "$dir"
umask 077

openssl rand -hex 24 >password.txt
openssl req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Module Setup Test Authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
openssl req -newkey rsa:2048 -noenc -keyout signer.key -out signer.csr \
  -subj "/O=Quendrel/CN=Quendrel Test Signer" 2>/dev/null
cat >signer.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
EXT
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
  -passout file:password.txt -out signer.pfx
rm -f ca.key signer.key signer.csr
chmod 644 ca.pem
