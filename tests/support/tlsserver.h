#pragma once

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Certificates for 127.0.0.1 made by the openssl command for one test run:
// a CA to trust (ca.pem) and leaves: "good" (it signed it), "expired",
// "wrong-host" (for another host), "untrusted" (another CA signed it) and
// "self-signed". Each NAME.pem has NAME.key beside it.
class TestCertificates
{
public:
    TestCertificates()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        made_ =
            dir_.isValid() && write("leaves.cnf", signingConfig) && write("index.txt", "") &&
            write("serial", "01\n") &&
            run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}) &&
            run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", "other-ca.key", "-out", "other-ca.pem", "-days", "2", "-subj",
                 "/CN=Other CA"}) &&
            leaf("good", "ca", "IP:127.0.0.1,DNS:localhost", now, now.addDays(2)) &&
            leaf("expired", "ca", "IP:127.0.0.1,DNS:localhost", now.addDays(-2), now.addDays(-1)) &&
            leaf("wrong-host", "ca", "DNS:lesson.invalid", now, now.addDays(2)) &&
            leaf("untrusted", "other-ca", "IP:127.0.0.1,DNS:localhost", now, now.addDays(2)) &&
            run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", "self-signed.key", "-out", "self-signed.pem", "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    }
    bool ok() const { return made_; }
    QString path(const QString &name) const { return dir_.filePath(name); }
    QString caFile() const { return path(QStringLiteral("ca.pem")); }

private:
    bool run(const QStringList &arguments)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(dir_.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    }
    bool write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // A key and a certificate for `names` signed by `issuer`, valid from
    // `notBefore` to `notAfter`. `openssl ca` signs it, as its -startdate and
    // -enddate are taken alike by old and new OpenSSL: x509 starts every
    // certificate now, and newer ones refuse a -days that ends before that.
    bool leaf(const QString &name, const QString &issuer, const QString &names,
              const QDateTime &notBefore, const QDateTime &notAfter)
    {
        const QString format = QStringLiteral("yyyyMMddHHmmss'Z'");
        return write(name + ".ext", "subjectAltName=" + names.toLatin1() + '\n') &&
               run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}) &&
               run({"ca", "-batch", "-config", "leaves.cnf", "-notext", "-cert", issuer + ".pem",
                    "-keyfile", issuer + ".key", "-in", name + ".csr", "-startdate",
                    notBefore.toString(format), "-enddate", notAfter.toString(format), "-extfile",
                    name + ".ext", "-out", name + ".pem"});
    }

    // What `openssl ca` needs to sign the leaves: its record of what it
    // signed and the next serial number, both in the folder.
    static constexpr char signingConfig[] = "[ca]\n"
                                            "default_ca = leaves\n"
                                            "[leaves]\n"
                                            "database = index.txt\n"
                                            "serial = serial\n"
                                            "new_certs_dir = .\n"
                                            "default_md = sha256\n"
                                            "policy = any_name\n"
                                            "unique_subject = no\n"
                                            "[any_name]\n"
                                            "commonName = supplied\n";

    QTemporaryDir dir_;
    bool made_ = false;
};

// The file server of testportal/tlsserver.js on 127.0.0.1 (node), serving the
// files of a folder over TLS with HTTP/2 and HTTP/1.1, or HTTP/1.1 alone.
// Each request it reads is kept as a line "REQ <version> <path> <range>
// <open>".
class TlsServer
{
public:
    // `arguments` besides the folder and the certificate: --http1, --delay,
    // --reset NAME, --goaway NAME, --redirect NAME=URL, --max-streams N,
    // --hold NAME=MS.
    TlsServer(const QString &root, const QString &certificate, const QString &key,
              const QStringList &arguments = {})
    {
        node_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node_.start(QStringLiteral("node"), QStringList{QStringLiteral(TLSSERVER_JS), "--root",
                                                        root, "--cert", certificate, "--key", key} +
                                                arguments);
        QElapsedTimer clock;
        clock.start();
        while (port_ == 0 && clock.elapsed() < 30000 && node_.state() != QProcess::NotRunning) {
            node_.waitForReadyRead(1000);
            readLines();
        }
    }
    ~TlsServer()
    {
        node_.kill();
        node_.waitForFinished(10000);
    }
    bool ok() const { return port_ != 0; }
    QString url(const QString &name) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(port_).arg(name);
    }
    // Every request so far, as "<version> <path> <range>".
    QStringList requests()
    {
        readLines();
        QStringList seen;
        for (const QString &line : requests_)
            seen << line.section(QLatin1Char(' '), 1, 3);
        return seen;
    }
    // The most requests the server was answering at once.
    int mostOpen()
    {
        readLines();
        int most = 0;
        for (const QString &line : requests_)
            most = std::max(most, line.section(QLatin1Char(' '), 4, 4).toInt());
        return most;
    }

private:
    void readLines()
    {
        // What the server wrote before it answered is in the pipe by now.
        while (node_.waitForReadyRead(0)) {
        }
        while (node_.canReadLine()) {
            const QString line = QString::fromUtf8(node_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                port_ = line.mid(5).toInt();
            else if (line.startsWith(QLatin1String("REQ ")))
                requests_ << line;
        }
    }

    QProcess node_;
    int port_ = 0;
    QStringList requests_;
};
