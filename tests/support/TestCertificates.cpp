/*
 * Runs the openssl command in a temporary folder to make a CA and the certificates signed by it,
 * plus a self-signed one, the first time get() is called, and keeps the files until the process
 * ends. The commands share that folder as their working directory and pass results on as files, so
 * their order matters: the CA comes before the signing, and server.csr before the three
 * certificates made from it. Fingerprints are parsed from the log file, which each command
 * overwrites. The constructor ends by setting SSL_CERT_FILE for the whole process.
 */
#include "TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

const char* const Names = "subjectAltName=DNS:localhost,IP:127.0.0.1";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder's paths hold no character a shell would interpret; openssl's output goes to a log for the error.
void Run(const TempDir& dir, const std::string& command)
{
    const std::string log = dir.file("openssl.log");
    const std::string line = "cd '" + dir.path().string() + "' && " + command + " >'" + log + "' 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("TestCertificates: '" + command + "' failed:\n" + ReadText(log));
}

// Takes what follows the first '=' of the log, without the line end: "sha256 Fingerprint=AB:CD\n"
// gives "AB:CD". The log must be read before another Run() replaces it.
std::string Fingerprint(const TempDir& dir, const std::string& cert)
{
    Run(dir, "openssl x509 -noout -fingerprint -sha256 -in " + cert);
    std::string text = ReadText(dir.file("openssl.log"));
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw std::runtime_error("TestCertificates: no fingerprint in: " + text);
    text.erase(0, equals + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

const std::string NewKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

} // namespace

const TestCertificates& TestCertificates::get()
{
    // Initialised once even when threads race for the first call; if the constructor throws, the
    // next call starts over in a new folder.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() : dir_(std::make_unique<TempDir>("corvanta-certs-"))
{
    const TempDir& dir = *dir_;
    // Dovecot's config process reads the files as root; its login processes never do.
    std::ofstream(dir.file("names.ext")) << Names << "\n";
    Run(dir, "openssl req -x509 " + NewKey +
                 " -keyout ca.key -out ca.pem -days 30 -subj '/CN=Corvanta Test CA'"
                 " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    Run(dir, "openssl req " + NewKey + " -keyout server.key -out server.csr -subj /CN=localhost");
    Run(dir, "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30"
             " -extfile names.ext -out server.pem");
    // notAfter a day before notBefore: expired whatever the clock says.
    Run(dir, "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days -1"
             " -extfile names.ext -out expired.pem");
    // The name only in the subject's CN, as certificates were made before subjectAltName was required.
    Run(dir, "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -out cn-only.pem");
    Run(dir, "openssl req -x509 " + NewKey + " -keyout self.key -out self.pem -days 30 -subj /CN=localhost -addext " +
                 Names);

    caFile = dir.file("ca.pem");
    server = {dir.file("server.pem"), dir.file("server.key"), Fingerprint(dir, "server.pem")};
    // Pairs with server.key, as commonNameOnly does, because both certificates were signed from
    // server.csr and so carry that key.
    expired = {dir.file("expired.pem"), dir.file("server.key"), Fingerprint(dir, "expired.pem")};
    commonNameOnly = {dir.file("cn-only.pem"), dir.file("server.key"), Fingerprint(dir, "cn-only.pem")};
    selfSigned = {dir.file("self.pem"), dir.file("self.key"), Fingerprint(dir, "self.pem")};
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
}

} // namespace testsupport
