#include "publish/MqttSettings.h"
#include "publish/MqttTopics.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The endpoint, or the refusal: "<setting>|<reason>".
QString outcome(const MqttSettings& settings, MqttEndpoint* endpoint = nullptr)
{
    try {
        const MqttEndpoint e = MqttEndpoint::fromSettings(settings);
        if (endpoint)
            *endpoint = e;
        return e.displayUrl();
    } catch (const MqttSettingsError& e) {
        return mqttOptionName(e.setting()) + QLatin1Char('|') + e.reason();
    }
}

} // namespace

TEST(MqttSettings, UrlsGiveEndpointsOrARefusalNamingTheFault)
{
    const QString home = defaultMqttPrefix();
    const struct {
        QString url;
        QString result; // the endpoint's full URL, or "--mqtt|" and a part of the reason
    } cases[] = {
        {"mqtt://broker:1884/plant/line1", "mqtt://broker:1884/plant/line1"},
        {"mqtts://broker/plant", "mqtts://broker:8883/plant"},
        {" MQTT://Broker.Local/plant/ ", "mqtt://broker.local:1883/plant"},
        {"mqtt://[::1]:1999/x", "mqtt://[::1]:1999/x"},
        {"mqtt://h/%ED%95%9C/a%20b", "mqtt://h:1883/한/a b"},
        {"mqtt://10.0.0.5", "mqtt://10.0.0.5:1883/" + home},
        {"mqtt://10.0.0.5/", "mqtt://10.0.0.5:1883/" + home},
        {"", "--mqtt|주소가 비어 있습니다"},
        {"http://broker/plant", "--mqtt|mqtt:// 또는 mqtts://"},
        {"broker:1883/plant", "--mqtt|mqtt:// 또는 mqtts://"},
        {"mqtt://:1883/plant", "--mqtt|호스트가 없습니다"},
        {"mqtt:///plant", "--mqtt|호스트가 없습니다"},
        {"mqtt://broker:0/plant", "--mqtt|포트는 1에서 65535"},
        {"mqtt://broker:99999/plant", "--mqtt|포트는 1에서 65535"},
        {"mqtt://broker:/plant", "--mqtt|포트는 1에서 65535"},
        {"mqtt://broker:12ab/plant", "--mqtt|포트는 1에서 65535"},
        {"mqtt://user:secret@broker/plant", "--mqtt|사용자 이름과 비밀번호"},
        {"mqtt://bro ker/plant", "--mqtt|호스트 이름에"},
        {"mqtt://broker/plant?x=1", "--mqtt|? 뒤의"},
        {"mqtt://broker/plant/+/x", "--mqtt|+ 나 #"},
        {"mqtt://broker/plant#x", "--mqtt|+ 나 #"},
        {"mqtt://broker/plant//x", "--mqtt|빈 단계"},
        {"mqtt://h//lead", "--mqtt|빈 단계"},
        {"mqtt://host/a%00b", "--mqtt|제어 문자 U+0000"},
        {"mqtt://host/a%01b", "--mqtt|제어 문자 U+0001"},
        {"mqtt://host/a%7Fb", "--mqtt|제어 문자 U+007F"},
        {"mqtt://host/a%C2%85b", "--mqtt|제어 문자 U+0085"},
        {"mqtt://host/a%EF%BF%BFb", "--mqtt|비문자 U+FFFF"},
        {"mqtt://host/a%FFb", "--mqtt|UTF-8이 아닙니다"},
        {"mqtt://host/$SYS/x", "--mqtt|$로 시작할 수 없습니다"},
        {"mqtt://host/plant/$x", "--mqtt|$로 시작할 수 없습니다"},
        {"mqtt://host/" + QString(70000, 'a'), "--mqtt|너무 깁니다"},
        {"mqtt://host/" + QString(65535 - 9, 'a'), "mqtt://host:1883/" + QString(65535 - 9, 'a')},
        {"mqtt://host/" + QString(65535 - 8, 'a'), "--mqtt|너무 깁니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.left(80).toStdString());
        const QString got = outcome({c.url, {}, {}, {}, {}, {}});
        if (c.result.startsWith("--mqtt|"))
            EXPECT_TRUE(got.startsWith("--mqtt|") && got.contains(c.result.mid(7))) << got.left(200).toStdString();
        else
            EXPECT_EQ(got, c.result);
    }
    EXPECT_TRUE(home.startsWith("kelo"));
}

TEST(MqttSettings, PasswordFileLosesOnlyOneTrailingLineEnd)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("mqtt.pass");
    const struct {
        QByteArray bytes;
        QByteArray password;
    } cases[] = {
        {"s3cret\n", "s3cret"}, {"s3cret\r\n", "s3cret"}, {"s3cret", "s3cret"},
        {"s3cret\n\n", "s3cret\n"}, {" spaced \n", " spaced "}, {"", ""},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.bytes);
        const MqttEndpoint endpoint = MqttEndpoint::fromSettings({"mqtt://b/p", "plant", file, {}, {}, {}});
        EXPECT_EQ(endpoint.password, c.password) << c.bytes.toStdString();
        EXPECT_TRUE(endpoint.hasPassword);
        EXPECT_EQ(endpoint.user, "plant");
    }
}

TEST(MqttSettings, FilesAndPrefixesThatCannotServeAreRefusedByTheirSetting)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("nowhere.pass");
    const QString ca = dir.filePath("ca.crt");
    writeBytes(ca, "-----BEGIN CERTIFICATE-----\n");
    const QString unreadable = dir.filePath("secret.pass");
    writeBytes(unreadable, "x");
    QFile::setPermissions(unreadable, QFile::WriteOwner);
    const struct {
        MqttSettings settings;
        QString result;
    } cases[] = {
        {{"mqtt://b/p", "plant", missing, {}, {}, {}}, "--mqtt-password-file|비밀번호 파일이(가) 없습니다"},
        {{"mqtt://b/p", "plant", dir.path(), {}, {}, {}}, "--mqtt-password-file|폴더입니다"},
        {{"mqtt://b/p", "", ca, {}, {}, {}}, "--mqtt-password-file|사용자 이름"},
        {{"mqtts://b/p", {}, {}, missing, {}, {}}, "--mqtt-cafile|CA 파일이(가) 없습니다"},
        {{"mqtts://b/p", {}, {}, dir.path(), {}, {}}, "--mqtt-cafile|폴더입니다"},
        {{"mqtt://b/p", {}, {}, ca, {}, {}}, "--mqtt-cafile|mqtts:// 주소에서만"},
        {{"mqtt://b/p", {}, {}, {}, "home/+", {}}, "--mqtt-discovery|+ 나 #"},
        {{"mqtt://b/p", {}, {}, {}, "$ha", {}}, "--mqtt-discovery|$로 시작할 수 없습니다"},
        {{"mqtts://b/p", {}, {}, ca, "homeassistant", "°C"}, "mqtts://b:8883/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        const QString got = outcome(c.settings);
        EXPECT_TRUE(got.startsWith(c.result.section('|', 0, 0)) && got.contains(c.result.section('|', 1)))
            << got.toStdString();
    }
    // Root reads any file: the unreadable case needs another user.
    if (::geteuid() != 0) {
        EXPECT_TRUE(outcome({"mqtt://b/p", "plant", unreadable, {}, {}, {}}).contains("읽을 수 없습니다"));
    }
    try {
        (void)MqttEndpoint::fromSettings({"mqtt://b/p", "plant", missing, {}, {}, {}});
        ADD_FAILURE() << "accepted";
    } catch (const MqttSettingsError& e) {
        EXPECT_TRUE(e.text().contains("[MQTT] PasswordFile=" + QDir::toNativeSeparators(missing))) << e.text().toStdString();
        EXPECT_EQ(e.optionLine(), "--mqtt-password-file " + QDir::toNativeSeparators(missing) + ": " + e.reason());
    }
}

TEST(MqttSettings, MainIniSectionIsReadWithoutWritingAnything)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Main.ini");
    const QByteArray without = "[ComPort1]\r\nPort=ttyUSB0\r\n";
    writeBytes(ini, without);
    EXPECT_FALSE(readMqttSettings(ini).isSet());
    EXPECT_EQ(readBytes(ini), without);

    const QByteArray with = without + "[mqtt]\r\nurl = mqtts://broker/plant/line2\r\nUser=line2\r\n"
                                      "PasswordFile=secret/mqtt.pass\r\nCaFile=/etc/ssl/plant-ca.crt\r\n"
                                      "Unit=°C\r\n";
    const struct {
        QByteArray line;
        QString discovery;
    } discovery[] = {{"", ""}, {"Discovery=\r\n", ""}, {"Discovery=off\r\n", ""}, {"Discovery=1\r\n", "homeassistant"},
                     {"Discovery=Yes\r\n", "homeassistant"}, {"Discovery=ha/plant\r\n", "ha/plant"}};
    for (const auto& d : discovery) {
        writeBytes(ini, with + d.line);
        const MqttSettings settings = readMqttSettings(ini);
        EXPECT_TRUE(settings.isSet());
        EXPECT_EQ(settings.url, "mqtts://broker/plant/line2");
        EXPECT_EQ(settings.user, "line2");
        EXPECT_EQ(settings.passwordFile, QDir(dir.path()).filePath("secret/mqtt.pass"));
        EXPECT_EQ(settings.caFile, "/etc/ssl/plant-ca.crt");
        EXPECT_EQ(settings.discovery, d.discovery) << d.line.toStdString();
        EXPECT_EQ(readBytes(ini), with + d.line);
    }

    EXPECT_FALSE(readMqttSettings(dir.filePath("Missing.ini")).isSet());
    EXPECT_FALSE(QFile::exists(dir.filePath("Missing.ini")));
}

// Every channel gets a topic of its own, or the set is refused naming the row.
TEST(MqttTopics, ChannelTopicsFollowTheRuleOrNameTheRowThatCannotBeOne)
{
    const auto def = [](const QString& addr, const QString& reg) { return ChannelDef{addr, "c", reg, "0", "1", "0", "0"}; };
    const struct {
        QList<ChannelDef> channels;
        QString result; // the topics under "p", or a part of the refusal
    } cases[] = {
        {{def("01", "0001"), def("02", "0001"), def("01", "0002")}, "p/01/0001 p/02/0001 p/01/0002"},
        {{def("01", "0001"), def("01", "0001"), def("01", "0001")}, "p/01/0001 p/01/0001-2 p/01/0001-3"},
        {{def("01", "0001-2"), def("01", "0001"), def("01", "0001")}, "p/01/0001-2 p/01/0001 p/01/0001-3"},
        {{def("01", "0001"), def("01", "0001"), def("01", "0001-2")}, "p/01/0001 p/01/0001-2 p/01/0001-2-2"},
        {{def("한", "온도")}, "p/한/온도"},
        {{def("01", "0001"), def("0+", "0001")}, "채널 2 (설정파일 3번째 줄)의 Addr '0+'"},
        {{def("01", "")}, "채널 1 (설정파일 2번째 줄)의 Reg ''은(는) MQTT 주제의 단계가 될 수 없습니다: 빈 단계"},
        {{def("01", "00/1")}, "/ 를 쓸 수 없습니다"},
        {{def("#", "0001")}, "+ 나 #"},
        {{def("$1", "0001")}, "$로 시작할 수 없습니다"},
        {{def(QString(QChar(0)), "0001")}, "U+0000"},
        {{def("01", "a\tb")}, "U+0009"},
        {{def("01", QString(70000, 'r'))}, "65535바이트를 넘습니다"},
    };
    for (const auto& c : cases) {
        QString got;
        try {
            got = MqttTopics::channelTopics("p", c.channels).join(' ');
        } catch (const KeloError& e) {
            got = e.text();
        }
        if (c.result.startsWith("p/"))
            EXPECT_EQ(got, c.result);
        else
            EXPECT_TRUE(got.contains(c.result)) << got.left(200).toStdString() << "\nwanted " << c.result.toStdString();
    }
    // Discovery object ids: only [A-Za-z0-9_-], never shared by two topics.
    EXPECT_TRUE(MqttTopics::objectId("plant/line1/01/0001").startsWith("plant_line1_01_0001_"));
    EXPECT_NE(MqttTopics::objectId("a/b"), MqttTopics::objectId("a_b"));
    EXPECT_EQ(MqttTopics::objectId("한/" + QString(100, 'x')).size(), 64 + 9);
    EXPECT_EQ(MqttTopics::health("p", "01"), "p/health/station/01");
}
