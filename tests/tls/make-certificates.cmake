# The certificates the TLS tests use, made fresh with the openssl command in DIR:
#   ca.pem               a test CA (key ca.key)
#   server.pem/.key      issued by it for DNS:localhost and IP:127.0.0.1
#   rsa-server.pem/.key  the same with an RSA key, which suites without forward secrecy could use
#   other-name.pem/.key  issued by it for DNS:other.example only
#   other-ca.pem         an unrelated CA, which must not vouch for the server
# P-256 keys unless said otherwise, valid for two days.
#   cmake -DDIR=<folder> [-DOPENSSL=<program>] -P make-certificates.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT OPENSSL)
  find_program(OPENSSL openssl REQUIRED)
endif()
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

function(openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE failed ERROR_VARIABLE said OUTPUT_QUIET TIMEOUT 60)
  if(failed)
    message(FATAL_ERROR "openssl ${ARGN}: ${failed}: ${said}")
  endif()
endfunction()

function(make_ca name)
  openssl(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2
          -keyout ${name}.key -out ${name}.pem -subj "/CN=reVaduzor test ${name}"
          -addext "basicConstraints=critical,CA:TRUE"
          -addext "keyUsage=critical,keyCertSign,cRLSign")
endfunction()

# issue(<name> <subjectAltName> [rsa]): a server certificate from ca.
function(issue name names)
  set(key ec -pkeyopt ec_paramgen_curve:prime256v1)
  set(usage digitalSignature)
  if(ARGV2 STREQUAL "rsa")
    set(key rsa:2048)
    set(usage digitalSignature,keyEncipherment)
  endif()
  openssl(req -newkey ${key} -nodes -keyout ${name}.key -out ${name}.csr -subj "/CN=${name}")
  file(WRITE "${DIR}/${name}.ext"
       "subjectAltName=${names}\nbasicConstraints=CA:FALSE\n"
       "keyUsage=critical,${usage}\nextendedKeyUsage=serverAuth\n")
  openssl(x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2
          -extfile ${name}.ext -out ${name}.pem)
endfunction()

make_ca(ca)
make_ca(other-ca)
issue(server "DNS:localhost,IP:127.0.0.1")
issue(rsa-server "DNS:localhost,IP:127.0.0.1" rsa)
issue(other-name "DNS:other.example")
