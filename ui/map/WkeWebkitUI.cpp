/*
 * Hosts map pages in a Qt WebEngine view that is made on first use, and supplies their tiles.
 * configuredTileSource reads the [Map] settings into a tile address: either a server URL, or an
 * mbtiles: URL whose requests MbTilesHandler answers from an SQLite MBTiles file. prepareWebEngine
 * must register that scheme before the application object exists. CWkeWebkitUI builds its
 * MapBridge from the tile source at construction. On the first Load it makes the view, installs
 * the tile handler on the view's profile, and publishes the bridge and any extra objects on its
 * own web channel before the page loads.
 */
#include "ui/map/WkeWebkitUI.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <charconv>
#include <memory>

#include "core/AppContext.h"
#include "ui/lib/SkinPaths.h"

namespace mc::map {

namespace {

constexpr const char* kTileScheme = "mbtiles";

// These deleters close the database or finalise the statement on every return path, including the
// early failure returns below.
struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Database openTiles(const QString& path, QString* problem) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Ownership is taken before the result is checked, because sqlite3_open_v2 can hand back a
  // handle even on failure, and the error text is read from that handle.
  Database db(raw);
  if (rc != SQLITE_OK) {
    if (problem) *problem = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(raw)));
    return nullptr;
  }
  sqlite3_stmt* check = nullptr;
  // Preparing a query on the tiles table shows the file is an MBTiles store rather than just any
  // SQLite file; a file without that table is refused, with the reason written to problem.
  if (sqlite3_prepare_v2(raw, "SELECT 1 FROM tiles LIMIT 1", -1, &check, nullptr) != SQLITE_OK) {
    if (problem) *problem = QStringLiteral("%1: no table of tiles (%2)").arg(path, QString::fromUtf8(sqlite3_errmsg(raw)));
    return nullptr;
  }
  // The probe only had to prepare; owning the statement finalises it when the function returns.
  Statement owned(check);
  return db;
}

// Serves mbtiles://tiles/Z/X/Y?file=PATH from the MBTiles file (rows in TMS
// order: y counted from the south).
class MbTilesHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QStringList parts = url.path().split('/', Qt::SkipEmptyParts);
    const QString file = QUrlQuery(url).queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
    bool okZ = false, okX = false, okY = false;
    const int z = parts.size() == 3 ? parts[0].toInt(&okZ) : 0;
    const int x = parts.size() == 3 ? parts[1].toInt(&okX) : 0;
    const int y = parts.size() == 3 ? parts[2].toInt(&okY) : 0;
    // Capping z at 30 keeps the shift below well inside a 64-bit value.
    if (!okZ || !okX || !okY || z < 0 || z > 30 || file.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlInvalid);
      return;
    }
    // One database stays open for the last requested file, and a different file replaces it. A
    // file that failed to open stays null until another path is requested.
    if (file != openPath_) {
      db_ = openTiles(file, nullptr);
      openPath_ = file;
    }
    if (!db_) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(),
                           "SELECT tile_data FROM tiles WHERE zoom_level=? AND tile_column=? AND tile_row=?", -1,
                           &raw, nullptr) != SQLITE_OK) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    Statement statement(raw);
    // MBTiles rows count from the south while the page's y counts from the north: at z=2 there are
    // 4 rows, so y=0 reads row 3 and y=3 reads row 0.
    const long long tmsRow = ((1LL << z) - 1) - y;
    sqlite3_bind_int(raw, 1, z);
    sqlite3_bind_int(raw, 2, x);
    sqlite3_bind_int64(raw, 3, tmsRow);
    // No row means the file holds no tile at that place, which is reported as not found.
    if (sqlite3_step(raw) != SQLITE_ROW) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    const auto* data = static_cast<const char*>(sqlite3_column_blob(raw, 0));
    const QByteArray bytes(data, sqlite3_column_bytes(raw, 0));
    // The type is taken from the first bytes, matching the PNG and JPEG signatures; anything else
    // is sent as WebP.
    const QByteArray type = bytes.startsWith("\x89PNG") ? QByteArrayLiteral("image/png")
                            : bytes.startsWith("\xff\xd8") ? QByteArrayLiteral("image/jpeg")
                                                            : QByteArrayLiteral("image/webp");
    // Parenting the buffer to the job keeps it alive exactly as long as the reply needs it.
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
  }

 private:
  QString openPath_;
  Database db_;
};

void installTileHandler(QWebEngineProfile* profile) {
  // The handler is installed once per profile, and later views sharing that profile reuse it.
  if (profile->urlSchemeHandler(kTileScheme)) return;
  // The profile owns the handler and outlives every view.
  profile->installUrlSchemeHandler(kTileScheme, new MbTilesHandler(profile));
}

}  // namespace

MapBridge::MapBridge(QString tileUrl, QString attribution, QString note, QObject* parent)
    : QObject(parent), tileUrl_(std::move(tileUrl)), attribution_(std::move(attribution)), note_(std::move(note)) {}

void MapBridge::PosCallBack(double longitude, double latitude) {
  if (onPosCallBack) onPosCallBack(longitude, latitude);
}

void MapBridge::MoveMapPos() {
  if (onMoveMapPos) onMoveMapPos();
}

// TileUrl wins over MBTiles, and the attribution is read in every case. A file that fails
// openTiles leaves tileUrl empty and problem set, so the view falls back to the grid and its note
// gives the reason.
TileSource configuredTileSource() {
  AppContext& context = AppContext::instance();
  TileSource source;
  source.attribution = QString::fromStdString(context.configIni.get("Map", "Attribution"));
  const QString url = QString::fromStdString(context.configIni.get("Map", "TileUrl")).trimmed();
  if (!url.isEmpty()) {
    source.tileUrl = url;
    return source;
  }
  QString file = QString::fromStdString(context.configIni.get("Map", "MBTiles")).trimmed();
  if (file.isEmpty()) return source;
  // A relative file name is resolved against the application folder, not the working directory.
  if (QFileInfo(file).isRelative()) file = QDir(QString::fromStdString(context.appFolder())).filePath(file);
  if (!openTiles(file, &source.problem)) return source;
  source.mbtilesPath = file;
  QUrl tiles;
  tiles.setScheme(kTileScheme);
  tiles.setHost(QStringLiteral("tiles"));
  tiles.setPath(QStringLiteral("/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("file"), QString::fromUtf8(QUrl::toPercentEncoding(file)));
  tiles.setQuery(query);
  // Leaflet fills in the braces; QUrl would encode them.
  source.tileUrl = tiles.toString().replace(QStringLiteral("tiles/?"), QStringLiteral("tiles/{z}/{x}/{y}?"));
  return source;
}

QString mapPagePath() { return QDir(ui::skinRoot()).filePath(QStringLiteral("Map/mappos.html")); }

QString coordinateText(double value) {
  // What "%f" gives in the C locale, whatever the process's locale says.
  char text[400];
  // Fixed notation with six decimals turns 116.4 into "116.400000". Even the largest double
  // written out in full is about 317 characters, so the 400-byte buffer never runs short.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (error != std::errc()) return {};
  return QString::fromLatin1(text, static_cast<int>(end - text));
}

void prepareWebEngine() {
  QWebEngineUrlScheme scheme(kTileScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  // Qt WebEngine requires shared OpenGL contexts, and this attribute must be set before the
  // application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Chromium refuses its sandbox to root.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace mc::map

// The tile source is read once, when each control is constructed. With no tile address, the note
// tells the page why it shows a grid, and gives the reason when a configured file failed.
CWkeWebkitUI::CWkeWebkitUI(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const mc::map::TileSource tiles = mc::map::configuredTileSource();
  QString note;
  if (tiles.tileUrl.isEmpty())
    note = tiles.problem.isEmpty() ? QStringLiteral("未配置地图图块：显示经纬度网格")
                                   : QStringLiteral("地图图块不可用（%1）：显示经纬度网格").arg(tiles.problem);
  bridge_ = new mc::map::MapBridge(tiles.tileUrl, tiles.attribution, note, this);
}

// Repeated calls return at once once a view exists. Without a web engine process nothing is made,
// and Load then does nothing.
bool CWkeWebkitUI::makeView() {
  if (view_) return true;
  if (!available()) return false;
  // Made on first use: a web engine costs its helper process and memory only
  // once a page is shown.
  view_ = new QWebEngineView(this);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  // The page is a local file: the web engine lets it load nothing from a
  // server (not even images) unless told, and the tiles of a tile server are
  // exactly that.
  const QString tileScheme = QUrl(bridge_->tileUrl()).scheme();
  // Only a server tile address needs remote access; mbtiles: tiles arrive through the installed
  // handler.
  if (tileScheme == QLatin1String("http") || tileScheme == QLatin1String("https"))
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  view_->setAccessibleName(accessibleName());
  layout()->addWidget(view_);
  mc::map::installTileHandler(view_->page()->profile());
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("bridge"), bridge_);
  // Objects added before the view existed are published now; ones already destroyed are skipped.
  for (const auto& [name, object] : extraObjects_)
    if (object) channel_->registerObject(name, object);
  // Before any page loads, or the page finds no transport.
  view_->page()->setWebChannel(channel_);
  // The flags describe the last finished load; Load clears them before each new one starts.
  connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
    loaded_ = true;
    loadOk_ = ok;
  });
  return true;
}

CWkeWebkitUI::~CWkeWebkitUI() {
  // The page may still call: nothing reaches the handlers from now on.
  bridge_->onPosCallBack = nullptr;
  bridge_->onMoveMapPos = nullptr;
  // Without a channel no page was ever loaded, so there is nothing to deregister.
  if (channel_) {
    channel_->deregisterObject(bridge_);
    for (const auto& [name, object] : extraObjects_)
      if (object) channel_->deregisterObject(object);
  }
}

bool CWkeWebkitUI::available() {
  // A process path set in the environment takes precedence over Qt's library executables folder;
  // the answer depends only on whether that file is executable.
  QString process = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
  if (process.isEmpty())
    process = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(QStringLiteral("QtWebEngineProcess"));
  return QFileInfo(process).isExecutable();
}

void CWkeWebkitUI::setPosCallBack(std::function<void(double, double)> handler) {
  bridge_->onPosCallBack = std::move(handler);
}

void CWkeWebkitUI::setMoveMapPos(std::function<void()> handler) { bridge_->onMoveMapPos = std::move(handler); }

void CWkeWebkitUI::addChannelObject(const QString& name, QObject* object) {
  extraObjects_.append({name, object});
  // Before the view exists the object is only remembered, and makeView publishes it later;
  // afterwards it is published at once.
  if (channel_) channel_->registerObject(name, object);
}

void CWkeWebkitUI::SetData(const QString& longitude, const QString& latitude) {
  // Without a view there is no page to receive the signal, so the call is dropped.
  if (view_) emit bridge_->SetData(longitude, latitude);
}

void CWkeWebkitUI::Load(const QString& page) {
  if (!makeView()) return;
  // A relative page such as Map/mappos.html is taken from the skin folder.
  page_ = QFileInfo(page).isAbsolute() ? page : QDir(ui::skinRoot()).filePath(page);
  // The flags are cleared before loading so that loaded() and loadSucceeded() describe this page,
  // not the previous one.
  loaded_ = false;
  loadOk_ = false;
  view_->load(QUrl::fromLocalFile(page_));
}
