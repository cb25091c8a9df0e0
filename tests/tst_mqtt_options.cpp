#include "mqtt/MqttOptions.h"

#include <CLI/CLI.hpp>
#include <QTemporaryDir>
#include <QtTest>

class MqttOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void brokerUrl_data();
    void brokerUrl();
    void config_data();
    void config();
    void noPasswordOption();
};

void MqttOptionsTest::brokerUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("complaint"); // a part of it

    QTest::newRow("plain") << "mqtt://broker" << true << "broker" << 1883 << false << ""
                           << "";
    QTest::newRow("tls default port")
        << "mqtts://broker.lan" << true << "broker.lan" << 8883 << true << ""
        << "";
    QTest::newRow("user and port")
        << "mqtt://ha@10.0.0.2:1884" << true << "10.0.0.2" << 1884 << false << "ha"
        << "";
    QTest::newRow("trailing slash") << "mqtt://broker/" << true << "broker" << 1883 << false << ""
                                    << "";
    QTest::newRow("ipv6 with port") << "mqtt://[::1]:1999" << true << "::1" << 1999 << false << ""
                                    << "";
    QTest::newRow("ipv6 tls") << "mqtts://u@[fe80::1]" << true << "fe80::1" << 8883 << true << "u"
                              << "";
    QTest::newRow("other scheme") << "http://broker" << false << "" << 0 << false << ""
                                  << "not an MQTT URL";
    QTest::newRow("no scheme") << "broker:1883" << false << "" << 0 << false << ""
                               << "not an MQTT URL";
    QTest::newRow("password") << "mqtt://ha:hunter2@broker" << false << "" << 0 << false << ""
                              << "KORVANTA_MQTT_PASSWORD";
    QTest::newRow("empty password") << "mqtt://ha:@broker" << false << "" << 0 << false << ""
                                    << "password";
    QTest::newRow("empty user") << "mqtt://@broker" << false << "" << 0 << false << ""
                                << "empty user";
    QTest::newRow("no host") << "mqtt://" << false << "" << 0 << false << ""
                             << "no host";
    QTest::newRow("user, no host") << "mqtt://ha@:1883" << false << "" << 0 << false << ""
                                   << "no host";
    QTest::newRow("port zero") << "mqtt://broker:0" << false << "" << 0 << false << ""
                               << "not a port";
    QTest::newRow("port too big") << "mqtt://broker:65536" << false << "" << 0 << false << ""
                                  << "not a port";
    QTest::newRow("port with text") << "mqtt://broker:18x3" << false << "" << 0 << false << ""
                                    << "not a port";
    QTest::newRow("colon, no port") << "mqtt://broker:" << false << "" << 0 << false << ""
                                    << "without a port";
    QTest::newRow("path") << "mqtt://broker/home" << false << "" << 0 << false << ""
                          << "path";
    QTest::newRow("unclosed ipv6") << "mqtt://[::1:1883" << false << "" << 0 << false << ""
                                   << "never closes";
    QTest::newRow("text after ipv6") << "mqtt://[::1]x" << false << "" << 0 << false << ""
                                     << "after the host";
}

void MqttOptionsTest::brokerUrl() {
    QFETCH(QString, url);
    QFETCH(bool, ok);
    mqtt::BrokerAddress address;
    std::string said;
    QCOMPARE(mqtt::parseBrokerUrl(url.toStdString(), &address, &said), ok);
    if (!ok) {
        QFETCH(QString, complaint);
        QVERIFY2(QString::fromStdString(said).contains(complaint), said.c_str());
        // A refused password must not be echoed where logs keep it.
        QVERIFY(!QString::fromStdString(said).contains("hunter2"));
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QCOMPARE(QString::fromStdString(address.host), host);
    QCOMPARE(address.port, port);
    QCOMPARE(address.tls, tls);
    QCOMPARE(QString::fromStdString(address.user), user);
}

void MqttOptionsTest::config_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("variable");    // KORVANTA_MQTT_PASSWORD; "-": unset
    QTest::addColumn<QByteArray>("fileText"); // written to "pw" in a temporary folder
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expected"); // the password, or a part of the complaint

    const QByteArray none;
    QTest::newRow("no bridge") << QStringList{} << "-" << none << true << false << "";
    QTest::newRow("read-only alone")
        << QStringList{"--mqtt-read-only"} << "-" << none << false << false << "need --mqtt";
    QTest::newRow("anonymous") << QStringList{"--mqtt", "mqtt://broker"} << "-" << none << true
                               << true << "";
    QTest::newRow("variable") << QStringList{"--mqtt", "mqtt://ha@broker"} << "s3cret" << none
                              << true << true << "s3cret";
    QTest::newRow("variable, no user") << QStringList{"--mqtt", "mqtt://broker"} << "s3cret" << none
                                       << false << true << "needs a user name";
    QTest::newRow("file wins, first line")
        << QStringList{"--mqtt", "mqtt://ha@broker", "--mqtt-password-file", "pw"} << "other"
        << QByteArray("from file\r\nsecond line\n") << true << true << "from file";
    QTest::newRow("empty file") << QStringList{"--mqtt", "mqtt://ha@broker", "--mqtt-password-file",
                                               "pw"}
                                << "-" << QByteArray("\n") << false << true << "is empty";
    QTest::newRow("missing file") << QStringList{"--mqtt", "mqtt://ha@broker",
                                                 "--mqtt-password-file", "nothing-here"}
                                  << "-" << none << false << true << "cannot read";
    QTest::newRow("cafile on plain")
        << QStringList{"--mqtt", "mqtt://broker", "--mqtt-cafile", "pw"} << "-" << QByteArray("x")
        << false << true << "mqtts://";
    QTest::newRow("missing cafile")
        << QStringList{"--mqtt", "mqtts://broker", "--mqtt-cafile", "nothing-here"} << "-" << none
        << false << true << "does not exist";
    QTest::newRow("wildcard prefix")
        << QStringList{"--mqtt", "mqtt://broker", "--mqtt-prefix", "ha/#"} << "-" << none << false
        << true << "wildcard";
    QTest::newRow("empty level") << QStringList{"--mqtt", "mqtt://broker", "--mqtt-prefix", "ha//x"}
                                 << "-" << none << false << true << "empty topic level";
    QTest::newRow("bad url") << QStringList{"--mqtt", "mqtt://a:b@broker"} << "-" << none << false
                             << true << "holds a password";
}

void MqttOptionsTest::config() {
    QFETCH(QStringList, args);
    QFETCH(QString, variable);
    QFETCH(QByteArray, fileText);
    QFETCH(bool, ok);
    QFETCH(bool, enabled);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!fileText.isNull()) {
        QFile file(dir.filePath("pw"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileText);
    }
    std::vector<std::string> argv{"serve"};
    for (const QString& a : args)
        argv.push_back(a == "pw" ? dir.filePath("pw").toStdString() : a.toStdString());
    std::reverse(argv.begin(), argv.end());
    argv.pop_back(); // CLI11 takes them reversed, without the program

    CLI::App app;
    auto parsed = mqtt::addMqttOptions(app);
    app.parse(argv);

    mqtt::MqttConfig config;
    bool on = false;
    std::string complaint;
    const std::string var = variable.toStdString();
    QCOMPARE(mqtt::mqttConfig(*parsed, variable == "-" ? nullptr : var.c_str(), &config, &on,
                              &complaint),
             ok);
    QCOMPARE(on, enabled);
    if (ok)
        QCOMPARE(QString::fromStdString(config.password), expected);
    else
        QVERIFY2(QString::fromStdString(complaint).contains(expected), complaint.c_str());
}

// The password never travels on the command line: no option takes it.
void MqttOptionsTest::noPasswordOption() {
    CLI::App app;
    const auto kept = mqtt::addMqttOptions(app); // the options write into it
    std::vector<std::string> argv{"pw", "--mqtt-password", "mqtt://ha@broker", "--mqtt"};
    QVERIFY_THROWS_EXCEPTION(CLI::ParseError, app.parse(argv));
}

QTEST_GUILESS_MAIN(MqttOptionsTest)
#include "tst_mqtt_options.moc"
