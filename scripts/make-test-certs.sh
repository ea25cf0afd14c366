#!/usr/bin/env bash
# Makes throwaway TLS material for the tests in the folder given:
#
#   ca.pem, ca-key.pem                 a certificate authority of its own
#   server-cert.pem, server-key.pem    the server's, signed by it, for 127.0.0.1 and localhost
#   other-ca.pem                       another authority, which signed nothing of the above
#
# Nothing here is a secret worth keeping: the folder is made for one test run and removed.
set -euo pipefail
dir=${1:?usage: make-test-certs.sh FOLDER}
mkdir -p "$dir"
cd "$dir"
days=2
ossl() { openssl "$@" 2>/dev/null; }

ossl req -x509 -newkey rsa:2048 -nodes -days $days -subj "/CN=adomysql test CA" \
  -keyout ca-key.pem -out ca.pem
ossl req -x509 -newkey rsa:2048 -nodes -days $days -subj "/CN=adomysql other CA" \
  -keyout other-ca-key.pem -out other-ca.pem
ossl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server-key.pem -out server.csr
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >server.ext
ossl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days $days \
  -extfile server.ext -out server-cert.pem
rm -f server.csr server.ext ca.srl other-ca-key.pem
chmod 600 ./*-key.pem
