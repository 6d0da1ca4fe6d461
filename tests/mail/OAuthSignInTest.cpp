// The OAuth 2.0 sign-in against a real authorization server (oidc-provider, see
// tests/support/OAuthServers.h) and a private Secret Service: the loopback redirect, the https
// rule, an unreachable provider, and the keychain store with and without a keyring on the bus.
// The flows and their faults are tested through the Send button (OAuthSendTest.cpp).
#include "mail/oauth/OAuthSignIn.h"

#include "mail/oauth/KeychainTokenStore.h"
#include "mail/oauth/MemoryTokenStore.h"
#include "mail/oauth/detail/LoopbackListener.h"
#include "mail/oauth/detail/ProviderHttp.h"
#include "support/Loopback.h"
#include "support/OAuthServers.h"
#include "support/RequireServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace orvane::mail::oauth {
namespace {

using form::StatusKind;
using test::OAuthServers;
using Clock = std::chrono::steady_clock;

const QString login = QStringLiteral("anna@example.test");

// Plays the user while the sign-in waits, as the window's prompt would be answered: the
// device flow's code goes to user_agent.py device, as typed on a phone. The work runs at once
// on this thread, as in the default wait.
class PlayingUser : public form::NetworkWait
{
public:
    enum class Act { Approve, Decline, Nothing, Cancel };

    PlayingUser(const OAuthServers *servers, Act act)
        : m_servers(servers)
        , m_act(act)
    {}

    void runPrompted(const form::WaitPrompt &prompt,
                     const std::function<void(const std::atomic<bool> &)> &work) override
    {
        prompts.append(prompt);
        const std::atomic<bool> cancelled{m_act == Act::Cancel};
        QProcess agent;
        if (m_servers && !prompt.code.isEmpty()
            && (m_act == Act::Approve || m_act == Act::Decline)) {
            const QStringList command
                    = m_servers->deviceCommand(prompt.code, login, m_act == Act::Decline);
            agent.start(command.first(), command.mid(1));
        }
        work(cancelled);
        agent.waitForFinished(30000);
    }

    QList<form::WaitPrompt> prompts;

private:
    const OAuthServers *const m_servers;
    const Act m_act;
};

class OAuthSignInTest : public ::testing::Test
{
protected:
    // One set of servers per device code lifetime, started on first use; `why` is empty when
    // they run.
    static OAuthServers &servers(QString &why, int deviceCodeSeconds = 600)
    {
        static std::map<int, std::pair<std::unique_ptr<OAuthServers>, QString>> started;
        auto &[entry, failure] = started[deviceCodeSeconds];
        if (!entry) {
            entry = std::make_unique<OAuthServers>();
            failure = entry->start({.deviceCodeSeconds = deviceCodeSeconds});
        }
        why = failure;
        return *entry;
    }

    Provider provider(Flow flow, const OAuthServers &at) const
    {
        Provider p;
        p.name = QStringLiteral("TestProvider");
        p.issuer = at.issuer();
        p.clientId = at.clientId();
        // Refresh tokens in the code flow only with offline_access and prompt=consent.
        p.scope = QStringLiteral("openid offline_access ") + at.mailScope();
        p.authorizationParameters = {{QStringLiteral("prompt"), QStringLiteral("consent")}};
        p.flow = flow;
        return p;
    }

    SignInOptions options(const std::shared_ptr<PlayingUser> &user)
    {
        SignInOptions o;
        o.signInLimit = std::chrono::seconds(60);
        o.store = store;
        o.wait = user;
        return o;
    }

    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
};

// Starts (or finds) the servers as `at`, or skips the test (fails it on CI) saying why not.
#define WITH_SERVERS(at, ...)                                                                      \
    QString serversWhy;                                                                            \
    OAuthServers &at = servers(serversWhy, ##__VA_ARGS__);                                         \
    ORVANE_REQUIRE_SERVER(serversWhy.isEmpty(), serversWhy)

TEST(LoopbackListener, BindsLoopbackAloneAndTakesOneRequest)
{
    const detail::ProviderFailure failure{Provider()};
    detail::LoopbackListener listener(failure);
    ASSERT_TRUE(listener.listen().ok());
    EXPECT_EQ(listener.redirectUri(), QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
    const auto connectTo = [&](const char *address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = test::loopback(listener.port());
        ::inet_pton(AF_INET, address, &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
            return fd;
        ::close(fd);
        return -1;
    };
    // The rest of 127/8 is this machine too, but the socket is bound to 127.0.0.1 alone.
    EXPECT_EQ(connectTo("127.0.0.2"), -1);
    QByteArray answer;
    bool secondRefused = false;
    std::thread browser([&] {
        const int fd = connectTo("127.0.0.1");
        const QByteArray request = "GET /?code=the%2Bcode&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), 0);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
        ::close(fd);
        secondRefused = connectTo("127.0.0.1") == -1;
    });
    const std::atomic<bool> never{false};
    const auto code = listener.waitForCode("s1", Clock::now() + std::chrono::seconds(10),
                                           std::chrono::seconds(10), never);
    browser.join();
    ASSERT_TRUE(code.ok()) << code.status.description.toStdString();
    EXPECT_EQ(code.value, "the+code");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("You can close this tab and return to orvane.")) << answer.data();
    EXPECT_TRUE(secondRefused);
}

TEST(ProviderHttp, TakesHttpsAndLoopbackHttpOnly)
{
    const std::pair<const char *, bool> rows[] = {
            {"https://login.example.test/tenant/v2.0", true},
            {"http://127.0.0.1:8080/token", true},
            {"http://[::1]:8080/token", true},
            {"http://localhost:8080/token", false}, // a name may resolve elsewhere
            {"http://127.0.0.2:8080/token", false},
            {"http://login.example.test/token", false},
            {"ftp://login.example.test/", false},
            {"https://user:secret@login.example.test/", false},
            {"not an address", false},
    };
    for (const auto &[address, allowed] : rows)
        EXPECT_EQ(detail::ProviderHttp::allowedAddress(QUrl(QString::fromLatin1(address))), allowed)
                << address;
}

// A provider out of reach, or silent, fails in libcurl's words; plain http:// to anything but
// the loopback address is refused before a single byte is sent: the listener below, open on
// every address, never sees a connection. No row asks the user anything.
TEST_F(OAuthSignInTest, ProviderOutOfReachOrOverPlainHttp)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in any = test::loopback(0);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&any), length), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&any), &length);
    const QString elsewhere = QStringLiteral("http://127.0.0.2:%1").arg(ntohs(any.sin_port));
    const test::SilentListener silent;
    const auto local = [](int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); };
    struct Row
    {
        QString issuer, tokenEndpoint;
        StatusKind kind;
        QString words;
    } rows[] = {
            {elsewhere,
             {},
             StatusKind::SignInConfiguration,
             QStringLiteral("The issuer address of the sign-in provider")},
            {QStringLiteral("https://127.0.0.1:1"), elsewhere + QStringLiteral("/token"),
             StatusKind::SignInConfiguration,
             QStringLiteral("The token endpoint of the sign-in provider")},
            {local(test::freePort()),
             {},
             StatusKind::SignInUnreachable,
             QStringLiteral("Couldn't connect to server")},
            {local(silent.port()),
             {},
             StatusKind::SignInUnreachable,
             QStringLiteral("Operation timed out after")},
    };
    for (const Row &row : rows) {
        Provider p;
        p.name = QStringLiteral("TestProvider");
        p.issuer = row.issuer;
        p.tokenEndpoint = row.tokenEndpoint;
        p.clientId = QStringLiteral("client");
        auto user = std::make_shared<PlayingUser>(nullptr, PlayingUser::Act::Nothing);
        SignInOptions o;
        o.store = store;
        o.wait = user;
        o.requestTimeout = std::chrono::seconds(1);
        const auto token = OAuthSignIn(o).accessToken(p, login);
        EXPECT_EQ(token.status.kind, row.kind) << row.issuer.toStdString();
        EXPECT_TRUE(token.status.description.contains(row.words))
                << token.status.description.toStdString();
        if (row.kind == StatusKind::SignInConfiguration) {
            EXPECT_TRUE(token.status.description.startsWith(row.words));
            EXPECT_TRUE(token.status.description.contains(QLatin1String("plain http://")));
        }
        EXPECT_TRUE(user->prompts.isEmpty());
    }
    EXPECT_EQ(::accept(fd, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
}

// Set in the child process that runs a test on a bus of its own (see below).
const char childVariable[] = "ORVANE_OAUTH_TEST_CHILD";

// The bus of a child process, never stopped by it: libsecret's connection to the session bus
// ends the process with SIGTERM when the bus goes away (GDBus's exit-on-close), so the bus
// stays up until this process has ended, and then ends by itself with its parent.
test::PrivateSecretService &secretService()
{
    static auto *service = new test::PrivateSecretService;
    return *service;
}

// Runs this test binary again for one test: D-Bus and libsecret keep the bus they first
// connected to, so a second bus needs a second process.
void runInChild(const char *test)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    std::fputs(output.constData(), stdout);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_FALSE(output.contains("[  SKIPPED ]") && test::serverRequired());
}

// The desktop's secret store on a private Secret Service: from the main thread and from a worker
// thread (as inside the window's wait), and across a restart of the sign-in.
TEST_F(OAuthSignInTest, KeychainStoreOnAPrivateSecretService)
{
    if (!qEnvironmentVariableIsSet(childVariable))
        return runInChild("OAuthSignInTest.KeychainStoreOnAPrivateSecretService");
    test::PrivateSecretService &service = secretService();
    const QString why = service.start(test::PrivateSecretService::Kind::WithKeyring);
    ORVANE_REQUIRE_SERVER(why.isEmpty(), why);
    KeychainTokenStore keychain;
    const auto roundTrip = [&keychain, &service](const QString &key) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(keychain.write(key, "refresh-" + key.toUtf8()).ok());
        EXPECT_EQ(keychain.read(key).value, std::optional<QByteArray>("refresh-" + key.toUtf8()));
        EXPECT_EQ(service.lookup(QStringLiteral("user"), key), QStringLiteral("refresh-") + key);
        EXPECT_TRUE(keychain.remove(key).ok());
        const auto gone = keychain.read(key);
        EXPECT_TRUE(gone.ok() && !gone.value);
        std::printf("keychain write, read, remove, read on %s: %lld ms\n",
                    key.toLatin1().constData(), static_cast<long long>(timer.elapsed()));
    };
    roundTrip(QStringLiteral("main"));
    std::thread worker(roundTrip, QStringLiteral("worker-1"));
    worker.join();
    std::thread another(roundTrip, QStringLiteral("worker-2"));
    another.join();

    WITH_SERVERS(at);
    auto user = std::make_shared<PlayingUser>(&at, PlayingUser::Act::Approve);
    SignInOptions o = options(user);
    o.store = nullptr; // the desktop's
    ASSERT_TRUE(OAuthSignIn(o).accessToken(provider(Flow::Device, at), login).ok());
    OAuthSignIn restarted(o);
    const auto token = restarted.accessToken(provider(Flow::Device, at), login);
    ASSERT_TRUE(token.ok()) << token.status.description.toStdString();
    EXPECT_EQ(user->prompts.size(), 1);
    EXPECT_EQ(restarted.takeRemark(), QString());
}

// A session bus where nobody offers a Secret Service: the store says so at once, and the
// sign-in keeps its token in memory for the run and says so once.
TEST_F(OAuthSignInTest, KeychainStoreWithoutSecretService)
{
    if (!qEnvironmentVariableIsSet(childVariable))
        return runInChild("OAuthSignInTest.KeychainStoreWithoutSecretService");
    const QString why = secretService().start(test::PrivateSecretService::Kind::BusOnly);
    ORVANE_REQUIRE_SERVER(why.isEmpty(), why);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(KeychainTokenStore().read(QStringLiteral("key")).ok());
    EXPECT_LT(timer.elapsed(), 2000);

    WITH_SERVERS(at);
    auto user = std::make_shared<PlayingUser>(&at, PlayingUser::Act::Approve);
    SignInOptions o = options(user);
    o.store = nullptr;
    OAuthSignIn signIn(o);
    ASSERT_TRUE(signIn.accessToken(provider(Flow::Device, at), login).ok());
    EXPECT_EQ(signIn.takeRemark(), OAuthSignIn::noStoreRemark());
    ASSERT_TRUE(signIn.accessToken(provider(Flow::Device, at), login).ok());
    EXPECT_EQ(user->prompts.size(), 1); // refreshed from memory
    EXPECT_EQ(signIn.takeRemark(), QString());
}

} // namespace
} // namespace orvane::mail::oauth

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
