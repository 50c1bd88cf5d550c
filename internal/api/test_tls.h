#pragma once
// For tests: a self-signed certificate for 127.0.0.1 made at run time, for
// real HTTPS test servers that a client is told to trust.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <string>

namespace vv::api::testing {

// A self-signed certificate for 127.0.0.1 and its key, with the certificate
// also written to a PEM file that a client can trust.
class SelfSignedCertificate {
 public:
  SelfSignedCertificate() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert_, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert_, key_, EVP_sha256());

    std::string dirTemplate = (std::filesystem::temp_directory_path() / "vv-api-tls-XXXXXX").string();
    dir_ = mkdtemp(dirTemplate.data());
    BIO* out = BIO_new_file(CertFile().c_str(), "w");
    PEM_write_bio_X509(out, cert_);
    BIO_free(out);
  }
  ~SelfSignedCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
    std::filesystem::remove_all(dir_);
  }

  std::string CertFile() const { return (dir_ / "cert.pem").string(); }
  bool Install(SSL_CTX& ctx) const {
    return SSL_CTX_use_certificate(&ctx, cert_) == 1 && SSL_CTX_use_PrivateKey(&ctx, key_) == 1;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::filesystem::path dir_;
};

}  // namespace vv::api::testing
