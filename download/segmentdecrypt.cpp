#include "download/segmentdecrypt.h"

#include <QFile>
#include <QSaveFile>
#include <memory>
#include <openssl/evp.h>

namespace
{
constexpr int chunkBytes = 64 * 1024;

struct ContextFreer {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
} // namespace

QString decryptSegmentFile(const QString &path, const QByteArray &key, const QByteArray &iv)
{
    if (key.size() != 16 || iv.size() != 16)
        return QStringLiteral("an AES-128 key and IV are 16 bytes each");
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
    std::unique_ptr<EVP_CIPHER_CTX, ContextFreer> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        return QStringLiteral("cannot start AES-128 decryption");
    QByteArray encrypted(chunkBytes, Qt::Uninitialized);
    // One block more than the input, as the cipher may hold one back.
    QByteArray clear(chunkBytes + 16, Qt::Uninitialized);
    const auto cleared = reinterpret_cast<unsigned char *>(clear.data());
    for (;;) {
        const qint64 got = in.read(encrypted.data(), chunkBytes);
        if (got < 0)
            return QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
        int length = 0;
        if (got == 0) {
            if (EVP_DecryptFinal_ex(context.get(), cleared, &length) != 1)
                return QStringLiteral("the segment does not decrypt with its key and IV");
        } else if (EVP_DecryptUpdate(context.get(), cleared, &length,
                                     reinterpret_cast<const unsigned char *>(encrypted.constData()),
                                     int(got)) != 1) {
            return QStringLiteral("the segment does not decrypt with its key and IV");
        }
        if (out.write(clear.constData(), length) != length)
            return QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        if (got == 0)
            break;
    }
    if (!out.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
    return QString();
}
