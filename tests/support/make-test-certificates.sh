#!/bin/sh
# Makes certificates for TLS tests in DIR: a CA (ca.pem, ca.key), a server certificate it signed
# for localhost (server.pem, server.key; the DNS name for Windows, whose check ignores IP
# addresses, and 127.0.0.1 for OpenSSL clients), and an unrelated CA (other-ca.pem).
#   make-test-certificates.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
key other-ca.key
key server.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj /CN=revaduzor-test-ca
openssl req -x509 -new -key other-ca.key -out other-ca.pem -days 30 -subj /CN=revaduzor-other-ca
openssl req -new -key server.key -out server.csr -subj /CN=localhost
printf '%s\n' 'subjectAltName=DNS:localhost,IP:127.0.0.1' 'extendedKeyUsage=serverAuth' \
  'basicConstraints=CA:FALSE' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 30 -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl other-ca.key
