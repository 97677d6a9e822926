#include "net/network.h"

#include "net/tcpnodelay.h"
#include "support/settings.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

Network::Network(const Settings &settings, QObject *parent)
    : QNetworkAccessManager(parent), caFile_(settings.caFile)
{
    // A new TLS connection is there, the one kind that carries HTTP/2.
    connect(this, &QNetworkAccessManager::encrypted, this, [] { sendTcpWithoutDelay(); });
}

const QSslConfiguration &Network::tls()
{
    if (!tls_) {
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Setting the list also stops Qt from looking into the system's store.
        if (!caFile_.isEmpty())
            tls_->setCaCertificates(QSslCertificate::fromPath(caFile_, QSsl::Pem));
    }
    return *tls_;
}

QNetworkReply *Network::createRequest(Operation op, const QNetworkRequest &request,
                                      QIODevice *outgoingData)
{
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest trusted(request);
    trusted.setSslConfiguration(tls());
    return QNetworkAccessManager::createRequest(op, trusted, outgoingData);
}
