/*
 * Bridges the pane's cookie store and the downloads' shared jar in both directions, and writes the
 * jar's persistent cookies to a file in the profile folder. The constructor fills the jar first
 * from that file and then from the engine's own database. It then wires the store's add and remove
 * signals into the jar, and the jar's received cookies into the store. A change to a persistent
 * cookie starts a 500 ms single-shot timer whose timeout writes the file, and the destructor
 * writes any save still pending.
 */
#include "cookiesync.h"

#include "app/desktop/platform.h"
#include "pagetext/net/cookiejar.h"
#include "panecookies.h"

#include <QDateTime>
#include <QFile>
#include <QWebEngineCookieStore>

using namespace Qt::StringLiterals;

namespace Quillory {

CookieSync::CookieSync(QWebEngineCookieStore &store, SharedCookieJar &jar, const QString &profileFolder,
                       QObject *parent)
    : QObject(parent), m_jar(jar), m_cookieFile(profileFolder + QStringLiteral("/Quillory Cookies"))
{
    // Read on the window's thread at start: a regular file only, nothing that could hold it up.
    const Platform::OpenedFile own = Platform::openRegularFile(m_cookieFile, true);
    QFile ownFile;
    if (own.descriptor >= 0 &&
        ownFile.open(own.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        for (const QNetworkCookie &cookie : loadCookies(ownFile))
            m_jar.restoreCookie(cookie);
    } else if (!own.missing) {
        qWarning("cannot read the cookie file %s: %s", qPrintable(m_cookieFile),
                 qPrintable(own.notRegular.isEmpty() ? own.error : u"it is "_s + own.notRegular));
    }
    const PaneCookies pane = readPaneCookies(profileFolder);
    if (!pane.ok)
        qWarning("cannot read the pane's cookies in %s, so the downloads do not learn them from there: %s",
                 qPrintable(profileFolder), qPrintable(pane.error));
    for (const QNetworkCookie &cookie : pane.cookies)
        m_jar.insertCookie(cookie);

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &CookieSync::save);

    connect(&store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        m_jar.insertCookie(cookie);
        // A session cookie changes the jar but schedules no save.
        if (!cookie.isSessionCookie())
            scheduleSave();
    });
    connect(&store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
        m_jar.deleteCookie(cookie);
        if (!cookie.isSessionCookie())
            scheduleSave();
    });
    // What a download's reply set: the jar, its downloads and the store all live on this thread.
    connect(&jar, &SharedCookieJar::cookiesReceived, &store,
            [&store](const QList<QNetworkCookie> &cookies, const QUrl &url) {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                for (QNetworkCookie cookie : cookies) {
                    // A cookie of the reply's host alone goes to the store without a domain, which
                    // keeps it host-only there too.
                    if (!cookie.domain().startsWith(u'.'))
                        cookie.setDomain(QString());
                    // A persistent cookie already past its expiry is how a server clears a cookie,
                    // so it is deleted from the store rather than set.
                    if (!cookie.isSessionCookie() && cookie.expirationDate() < now)
                        store.deleteCookie(cookie, url);
                    else
                        store.setCookie(cookie, url);
                }
            });
}

CookieSync::~CookieSync()
{
    // A change still waiting on the timer is written now, because the timer goes with this object.
    if (m_saveTimer.isActive())
        save();
}

void CookieSync::scheduleSave()
{
    // A running timer is not restarted, so under a steady stream of changes a save still comes 500
    // ms after the first one.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void CookieSync::save()
{
    // The timer is stopped so that a save called directly, as from the destructor, leaves no
    // timeout behind.
    m_saveTimer.stop();
    if (!saveCookies(m_jar.persistentCookies(), m_cookieFile))
        qWarning("cannot write the cookie file %s", qPrintable(m_cookieFile));
}

} // namespace Quillory
