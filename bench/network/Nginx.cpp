/*
 * Builds the text of an nginx configuration from a folder, ports and certificate paths; it writes
 * no file and starts nothing, so the caller saves the text and runs nginx on it.
 */
#include "Nginx.h"

#include <sstream>

namespace netbench {

std::string NginxConfig(const std::string& folder, unsigned port, unsigned tlsPort,
                        const std::string& certificate, const std::string& key) {
    std::ostringstream config;
    // Without daemon and master mode nginx stays one foreground process, so whoever starts it
    // holds the process that serves.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "pid " << folder << "/nginx.pid;\nerror_log " << folder << "/nginx-error.log;\n"
           << "events {}\nhttp {\n  access_log off;\n  sendfile on;\n"
           << "  client_body_temp_path " << folder << "/nginx-body;\n"
           << "  proxy_temp_path " << folder << "/nginx-proxy;\n"
           << "  fastcgi_temp_path " << folder << "/nginx-fastcgi;\n"
           << "  uwsgi_temp_path " << folder << "/nginx-uwsgi;\n"
           << "  scgi_temp_path " << folder << "/nginx-scgi;\n"
           << "  server {\n    listen 127.0.0.1:" << port << ";\n";
    // A second listen in the same server block, so both ports share the root and upload rules
    // below; with port 0 the certificate and key go unused.
    if (tlsPort != 0) {
        config << "    listen 127.0.0.1:" << tlsPort << " ssl;\n"
               << "    ssl_certificate " << certificate << ";\n"
               << "    ssl_certificate_key " << key << ";\n"
               << "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    }
    // Size 0 lifts nginx's default 1 MiB body limit, which would refuse large PUTs with 413. The
    // location inherits root, so /upload/bench.bin lands in www/upload, a folder
    // create_full_put_path makes on demand.
    config << "    root " << folder << "/www;\n    client_max_body_size 0;\n"
           << "    location /upload/ {\n      dav_methods PUT;\n      create_full_put_path on;\n"
           << "    }\n  }\n}\n";
    return config.str();
}

}  // namespace netbench
