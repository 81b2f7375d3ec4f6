#pragma once

#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// A certificate authority made for one test with OpenSSL's library: a CA and a server
// certificate for 127.0.0.1 and localhost signed by it. The CA certificate, the server's
// certificate and its key are written with mode 0600 into the folder given (the test's temporary
// folder); nothing is committed and nothing trusts the CA unless a client is told its file.
class TestCertificateAuthority {
public:
    TestCertificateAuthority() = default;
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // Makes the keys and certificates and writes "ca.pem", "server.pem" and "server-key.pem"
    // into folder. False with the reason in error.
    bool make(const std::string& folder, std::string* error);

    const std::string& caFile() const { return caPath; }
    X509* serverCertificate() const { return serverCert; }
    EVP_PKEY* serverKey() const { return serverPrivateKey; }

private:
    std::string caPath;
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* serverPrivateKey = nullptr;
    X509* serverCert = nullptr;
};
