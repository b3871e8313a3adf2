// wss:// against the stand-in in TLS mode, with a CA and certificates made
// by the openssl tool for the test: a trusted certificate connects; an
// unknown CA or a certificate for another name fails before anything is sent.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_state.h"
#include "support/online/standin.h"
#include "support/fixtures.h"

namespace {

// Holds the keys and certificates for the whole suite. SetUpTestSuite must set it before the
// helpers below run, since they build every path from it.
std::string g_dir;

// Makes a key and a signing request, then has the named CA sign it. That CA's .pem and .key must
// already exist in g_dir. A failure of either openssl command gives false.
bool make_cert(const std::string& name, const std::string& ca, const std::string& san) {
    std::string d = g_dir + "/";
    // The signing step takes the subject alternative names from this file, and those are what a
    // client compares with the host it dialled.
    std::string ext = d + name + ".ext";
    FILE* f = fopen(ext.c_str(), "w");
    if (!f) return false;
    fprintf(f, "subjectAltName=%s\n", san.c_str());
    fclose(f);
    std::string cmd = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name +
                      ".key -out " + d + name + ".csr -subj /CN=" + name + " 2>/dev/null && openssl x509 -req -in " +
                      d + name + ".csr -CA " + d + ca + ".pem -CAkey " + d + ca + ".key -CAcreateserial -out " + d +
                      name + ".pem -days 2 -extfile " + ext + " 2>/dev/null";
    return run_shell(cmd) == 0;
}

// Makes a self-signed root. The two extensions mark it as allowed to sign certificates, without
// which verification would reject anything it issued.
bool make_ca(const std::string& name) {
    std::string d = g_dir + "/";
    return run_shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name +
                     ".key -out " + d + name + ".pem -days 2 -subj /CN=" + name +
                     " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null") ==
           0;
}

class LobbyTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_dir = fresh_temp_dir("lobby_tls");
        // Both CAs come first because the certificates need them. Each bad certificate has a
        // single defect: unknown_ca has the right address but the wrong issuer, other_name the
        // right issuer but the wrong name.
        bool ok = make_ca("trusted") && make_ca("stranger") && make_cert("good", "trusted", "IP:127.0.0.1,DNS:localhost") &&
                  make_cert("unknown_ca", "stranger", "IP:127.0.0.1") &&
                  make_cert("other_name", "trusted", "DNS:other.test");
        ASSERT_TRUE(ok) << "openssl could not make the test certificates";
        // Read once, when the client makes its TLS context.
        setenv("SSL_CERT_FILE", (g_dir + "/trusted.pem").c_str(), 1);
    }
    LobbyStandIn server;
    // A fatal assertion in a helper leaves only the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void start(const std::string& cert) {
        ASSERT_TRUE(server.start({"--tls-cert", g_dir + "/" + cert + ".pem", "--tls-key", g_dir + "/" + cert + ".key"}));
    }
    // Runs before the server member is destroyed, so the client closes while its peer still
    // exists.
    void TearDown() override { qnet_lobby_close(); }
};

} // namespace

TEST_F(LobbyTls, TrustedCertificateConnectsAndCarriesFrames) {
    ASSERT_NO_FATAL_FAILURE(start("good"));
    ASSERT_EQ(qnet_lobby_connect(server.url("wss").c_str()), 0);
    // Connect returning 0 does not yet mean the upgrade is finished, so the test pumps until it
    // is.
    ASSERT_TRUE(pump_until([] { return qnet_lobby_state()->handshake_done != 0; }, 5000));
    // 20,000 bytes exceed the 16,384 a single TLS record can hold, so the frame spans records. The
    // short frame after it shows that the stream stays in step.
    std::string big(20000, 't');
    EXPECT_EQ(qnet_lobby_send_frame(big.c_str()), 0);
    EXPECT_EQ(qnet_lobby_send_frame("{\"op\":\"after\"}"), 0);
    ASSERT_TRUE(pump_until([&] { return server.messages().size() >= 2; }, 5000));
    auto msgs = server.messages();
    EXPECT_EQ(msgs[0], big);
    EXPECT_EQ(msgs[1], "{\"op\":\"after\"}");
    EXPECT_TRUE(server.violations().empty());
}

TEST_F(LobbyTls, UntrustedOrMisnamedCertificatesFailWithNothingSent) {
    for (const char* cert : {"unknown_ca", "other_name"}) {
        LobbyStandIn s;
        ASSERT_TRUE(s.start({"--tls-cert", g_dir + "/" + cert + ".pem", "--tls-key", g_dir + "/" + cert + ".key"}));
        // Verification fails inside connect itself, so no pumping is needed to see the error.
        EXPECT_EQ(qnet_lobby_connect(s.url("wss").c_str()), -1) << cert;
        EXPECT_FALSE(qnet_lobby_is_connected());
        // An empty request list shows that not even the HTTP upgrade reached the server.
        auto r = s.cmd({{"cmd", "messages"}});
        EXPECT_TRUE(r["requests"].empty()) << cert << ": " << r.dump();
    }
}
