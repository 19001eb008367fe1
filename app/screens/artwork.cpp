#include "artwork.h"

#include <QPixmapCache>

// Resources of a static library must be registered by hand before their first use. This
// stays at global scope: Q_INIT_RESOURCE declares a global function.
static void registerResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(artwork);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace artwork {

QString titleScreenPath() {
    return QStringLiteral(":/images/QL-titleScreen-1200x800.png");
}

QString bannerPath() {
    return QStringLiteral(":/images/QL-logo-banner-820x236.png");
}

QPixmap picture(const QString& path) {
    registerResources();
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap) && pixmap.load(path))
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QIcon icon(const QString& name) {
    return QIcon(picture(QStringLiteral(":/images/icon-%1.png").arg(name)));
}

} // namespace artwork
