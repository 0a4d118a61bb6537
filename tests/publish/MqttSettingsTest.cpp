#include "publish/MqttSettings.h"
#include "settings/KeloError.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

MqttEndpoint endpointFor(const MqttSettings& settings, QString* error)
{
    try {
        return MqttEndpoint::fromSettings(settings);
    } catch (const KeloError& e) {
        *error = e.text();
        return {};
    }
}

} // namespace

TEST(MqttSettings, UrlsGiveEndpointsOrTheOperatorsMessage)
{
    struct Case {
        const char* url;
        const char* display;     // the endpoint's full URL, or empty when refused
        const char* messagePart; // a part of the refusal
    };
    const QString home = defaultMqttPrefix();
    const Case cases[] = {
        {"mqtt://broker:1884/plant/line1", "mqtt://broker:1884/plant/line1", ""},
        {"mqtts://broker/plant", "mqtts://broker:8883/plant", ""},
        {" MQTT://Broker.Local/plant/ ", "mqtt://broker.local:1883/plant", ""},
        {"mqtt://[::1]:1999/x", "mqtt://[::1]:1999/x", ""},
        {"mqtt://10.0.0.5", nullptr, ""}, // no path: the default prefix
        {"", "", "주소가 비어 있습니다"},
        {"http://broker/plant", "", "mqtt:// 또는 mqtts://"},
        {"broker:1883/plant", "", "mqtt:// 또는 mqtts://"},
        {"mqtt://:1883/plant", "", "호스트가 없습니다"},
        {"mqtt://broker:0/plant", "", "포트는 1에서 65535"},
        {"mqtt://broker:99999/plant", "", "mqtt:// 또는 mqtts://"},
        {"mqtt://user:secret@broker/plant", "", "User, PasswordFile"},
        {"mqtt://broker/plant?x=1", "", "? 나 #"},
        {"mqtt://broker/plant/+/x", "", "+ 나 #"},
        {"mqtt://broker/plant//x", "", "빈 단계"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        const MqttEndpoint endpoint = endpointFor({c.url, {}, {}, {}}, &error);
        if (c.display == nullptr) {
            EXPECT_EQ(endpoint.displayUrl(), "mqtt://10.0.0.5:1883/" + home);
        } else if (*c.display) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(endpoint.displayUrl(), QString::fromUtf8(c.display));
        } else {
            EXPECT_TRUE(error.startsWith("MQTT 주소가 올바르지 않습니다")) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.messagePart))) << error.toStdString();
            EXPECT_TRUE(error.contains("mqtt://호스트:포트/접두어")) << error.toStdString();
        }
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
        const MqttEndpoint endpoint = MqttEndpoint::fromSettings({"mqtt://b/p", "plant", file, {}});
        EXPECT_EQ(endpoint.password, c.password) << c.bytes.toStdString();
        EXPECT_TRUE(endpoint.hasPassword);
        EXPECT_EQ(endpoint.user, "plant");
    }
}

TEST(MqttSettings, FilesThatCannotServeAreRefusedByName)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("nowhere.pass");
    const QString ca = dir.filePath("ca.crt");
    writeBytes(ca, "-----BEGIN CERTIFICATE-----\n");
    const struct {
        MqttSettings settings;
        const char* messagePart;
    } cases[] = {
        {{"mqtt://b/p", "plant", missing, {}}, "MQTT 비밀번호 파일을 읽을 수 없습니다"},
        {{"mqtt://b/p", "", ca, {}}, "사용자 이름(User)과 함께"},
        {{"mqtts://b/p", {}, {}, missing}, "MQTT CA 파일을 읽을 수 없습니다"},
        {{"mqtt://b/p", {}, {}, ca}, "mqtts:// 주소에서만"},
    };
    for (const auto& c : cases) {
        QString error;
        (void)endpointFor(c.settings, &error);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.messagePart))) << error.toStdString();
    }
    QString error;
    (void)endpointFor({"mqtt://b/p", "plant", missing, {}}, &error);
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(missing))) << error.toStdString();
    EXPECT_EQ(MqttEndpoint::fromSettings({"mqtts://b/p", {}, {}, ca}).caFile, ca);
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
                                      "PasswordFile=secret/mqtt.pass\r\nCaFile=/etc/ssl/plant-ca.crt\r\n";
    writeBytes(ini, with);
    const MqttSettings settings = readMqttSettings(ini);
    EXPECT_TRUE(settings.isSet());
    EXPECT_EQ(settings.url, "mqtts://broker/plant/line2");
    EXPECT_EQ(settings.user, "line2");
    EXPECT_EQ(settings.passwordFile, QDir(dir.path()).filePath("secret/mqtt.pass"));
    EXPECT_EQ(settings.caFile, "/etc/ssl/plant-ca.crt");
    EXPECT_EQ(readBytes(ini), with);

    EXPECT_FALSE(readMqttSettings(dir.filePath("Missing.ini")).isSet());
    EXPECT_FALSE(QFile::exists(dir.filePath("Missing.ini")));
}
