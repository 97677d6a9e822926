#include "download/segmentdecrypt.h"

#include "support/fileentry.h"
#include "support/freshfile.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>

namespace
{
constexpr int chunkBytes = 64 * 1024;

struct ContextFreer {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
// Why the file could not be decrypted; empty when it was.
QString decrypt(const QString &path, const QByteArray &key, const QByteArray &iv)
{
    if (key.size() != 16 || iv.size() != 16)
        return QStringLiteral("AES-128密钥和IV应各为16字节");
    QFile in;
    if (const Outcome opened = openOwnFile(in, path); !opened.ok())
        return QStringLiteral("无法读取 %1（系统：%2）").arg(path, opened.cause);
    // The clear bytes go to a file of our own beside it, made new; a link
    // at the segment's name is replaced by it, never followed.
    FreshFile out(path + QStringLiteral(".clear"));
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入 %1（系统：%2）").arg(out.fileName(), out.errorString());
    struct Cleanup {
        FreshFile &file;
        bool keep = false;
        ~Cleanup()
        {
            if (!keep)
                QFile::remove(file.fileName());
        }
    } cleanup{out};
    std::unique_ptr<EVP_CIPHER_CTX, ContextFreer> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        return QStringLiteral("无法开始AES-128解密");
    QByteArray encrypted(chunkBytes, Qt::Uninitialized);
    // One block more than the input, as the cipher may hold one back.
    QByteArray clear(chunkBytes + 16, Qt::Uninitialized);
    const auto cleared = reinterpret_cast<unsigned char *>(clear.data());
    for (;;) {
        const qint64 got = in.read(encrypted.data(), chunkBytes);
        if (got < 0)
            return QStringLiteral("无法读取 %1（系统：%2）").arg(path, in.errorString());
        int length = 0;
        if (got == 0) {
            if (EVP_DecryptFinal_ex(context.get(), cleared, &length) != 1)
                return QStringLiteral("分段无法用它的密钥和IV解密");
        } else if (EVP_DecryptUpdate(context.get(), cleared, &length,
                                     reinterpret_cast<const unsigned char *>(encrypted.constData()),
                                     int(got)) != 1) {
            return QStringLiteral("分段无法用它的密钥和IV解密");
        }
        if (out.write(clear.constData(), length) != length)
            return QStringLiteral("无法写入 %1（系统：%2）").arg(path, out.errorString());
        if (got == 0)
            break;
    }
    // Windows refuses to replace a file that is still open.
    in.close();
    out.close();
    const Outcome placed = replaceEntry(out.fileName(), path);
    if (!placed.ok())
        return placed.cause;
    cleanup.keep = true;
    return QString();
}
} // namespace

Outcome decryptSegmentFile(const QString &path, const QByteArray &key, const QByteArray &iv)
{
    const QString why = decrypt(path, key, iv);
    return why.isEmpty() ? Outcome::success()
                         : Outcome::failure(QStringLiteral("无法解密分段：") + why);
}
