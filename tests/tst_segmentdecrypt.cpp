/*
 * Checks decryptSegmentFile, which replaces an encrypted segment with its clear text under the
 * same name. Test data is made with OpenSSL, written to a temporary folder, decrypted and read
 * back. On failure the file must keep its bytes and the cause must say that decryption failed. A
 * second test places links at the segment or at its ".clear" companion and checks that the file
 * they lead to is left alone.
 */
#include "download/segmentdecrypt.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <openssl/evp.h>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// Segments encrypted as the portal does (AES-128-CBC) decrypted in place.
class TestSegmentDecrypt : public QObject
{
    Q_OBJECT

private slots:
    void decrypt_data();
    void decrypt();
    void linksNotFollowed_data();
    void linksNotFollowed();
};

namespace
{
const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray iv = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");

// What `openssl enc -aes-128-cbc` makes of `clear` (PKCS#7 padding), in one
// call, so the chunks of the decryption are not mirrored here.
QByteArray encrypted(const QByteArray &clear, const QByteArray &withKey)
{
    // The deleter frees the context on both return paths, and on a null context it is not called.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> context(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // PKCS#7 adds 1 to 16 bytes, so 16 spare ones are enough: 7 bytes grow to 16, and 16 grow to
    // 32.
    QByteArray out(clear.size() + 16, '\0');
    auto *sealed = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    int last = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(withKey.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData())) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed, &length,
                          reinterpret_cast<const unsigned char *>(clear.constData()),
                          int(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), sealed + length, &last) != 1)
        return QByteArray();
    // Update may write nothing and leave the work to Final. For "segment" they give 0 and 16, so
    // the 23-byte buffer is cut to 16.
    out.truncate(length + last);
    return out;
}
} // namespace

void TestSegmentDecrypt::decrypt_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("clear"); // empty when it cannot be decrypted
    // 204805 bytes, 5 over a whole number of blocks, so 11 bytes of padding bring the encrypted
    // size to 204816.
    QByteArray large(200 * 1024 + 5, '\0');
    // The pattern repeats after 7 * 256 = 1792 bytes, which divides no power of two, so chunks of
    // such a size that were swapped or repeated would show.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 + i / 7);
    QTest::newRow("one block") << encrypted("segment", key) << key << QByteArray("segment");
    // A full last block gets another block of padding, all of which has to be taken off again.
    QTest::newRow("a whole block of padding")
        << encrypted("0123456789abcdef", key) << key << QByteArray("0123456789abcdef");
    QTest::newRow("several chunks") << encrypted(large, key) << key << large;
    // CBC carries no checksum, so a wrong key shows just through broken padding. Key and vector
    // are fixed, which makes the outcome the same on each run.
    QTest::newRow("another key") << encrypted("segment", QByteArray::fromHex(
                                                             "ffeeddccbbaa99887766554433221100"))
                                 << key << QByteArray();
    // 53 bytes less leaves 204763, which is not a multiple of 16.
    QTest::newRow("cut short") << encrypted(large, key).chopped(16 * 3 + 5) << key << QByteArray();
    // What remains is whole blocks, so the length gives nothing away. The last clear byte is then
    // 42 at index 204799, more than the 16 that padding allows.
    QTest::newRow("a block short") << encrypted(large, key).chopped(16) << key << QByteArray();
    QTest::newRow("empty") << QByteArray() << key << QByteArray();
    // AES-128 reads 16 bytes from the key pointer, so a shorter key has to be refused before it
    // gets there.
    QTest::newRow("a key that is not 16 bytes")
        << encrypted("segment", key) << key.left(15) << QByteArray();
}

void TestSegmentDecrypt::decrypt()
{
    QFETCH(QByteArray, file);
    // Hides the key of the namespace above, so the row decides which key is used; iv still comes
    // from there.
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, clear);
    QTemporaryDir dir;
    const QString path = dir.filePath("s0.ts");
    writeFile(path, file);
    const Outcome decrypted = decryptSegmentFile(path, key, iv);
    QCOMPARE(decrypted.ok(), !clear.isEmpty());
    QCOMPARE(decrypted.cause.startsWith(QStringLiteral("无法解密分段：")), clear.isEmpty());
    // A segment that does not decrypt is left as it was.
    QCOMPARE(readAll(path), clear.isEmpty() ? file : clear);
    // No ".clear" file may stay behind, whether decryption worked or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"s0.ts"});
}

void TestSegmentDecrypt::linksNotFollowed_data()
{
    QTest::addColumn<QString>("at"); // where the link is
    QTest::newRow("a symbolic link at the segment") << QStringLiteral("segment");
    QTest::newRow("a hard link at the segment") << QStringLiteral("hard");
    QTest::newRow("a symbolic link at the clear file") << QStringLiteral("clear");
}

// Neither the segment's name nor its clear file's is followed: the outside
// file is neither read into the segment nor written.
void TestSegmentDecrypt::linksNotFollowed()
{
    QFETCH(QString, at);
#ifdef Q_OS_WIN
    Q_UNUSED(at)
    QSKIP("Windows opens the segment by its name; links are not refused there");
#else
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.ts");
    const QByteArray sealed = encrypted("segment", key);
    QVERIFY(!sealed.isEmpty());
    // The outside file holds a valid encrypted segment, so a refusal can come from the link alone
    // and not from its contents.
    writeFile(outside, sealed);
    const QString path = dir.filePath("s0.ts");
    // A hard link needs the system's own call, as QFile::link makes symbolic ones on Unix.
    if (at == QLatin1String("segment"))
        QVERIFY(QFile::link(outside, path));
    else if (at == QLatin1String("hard"))
        QVERIFY(::link(QFile::encodeName(outside).constData(),
                       QFile::encodeName(path).constData()) == 0);
    else {
        writeFile(path, sealed);
        QVERIFY(QFile::link(outside, path + ".clear"));
    }
    const Outcome decrypted = decryptSegmentFile(path, key, iv);
    // A link at the segment itself is refused, while one at the clear file does not stop the
    // decryption.
    QCOMPARE(decrypted.ok(), at == QLatin1String("clear"));
    QCOMPARE(readAll(outside), sealed);
    if (decrypted.ok())
        QCOMPARE(readAll(path), QByteArray("segment"));
    // In the "clear" case the link is gone after a successful run, so the clear text did not go
    // through it.
    QVERIFY(!QFileInfo(path + ".clear").isSymLink());
#endif
}

// Nothing here needs widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestSegmentDecrypt)
#include "tst_segmentdecrypt.moc"
