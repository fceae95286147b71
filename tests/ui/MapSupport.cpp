/*
 * Helpers for the map UI tests. evaluate runs JavaScript in a CWkeWebkitUI page and spins the
 * event loop until the page's asynchronous callback delivers a value, and waitForMapPage, pointOf
 * and clickPage build on it to wait for the page, turn coordinates into view pixels and click
 * there. screenOf and shareOf grab what a widget shows on screen and measure how much of it
 * matches a colour. TileServer and writeMbTiles both serve one-colour PNG tiles made by pngTile,
 * either over HTTP on localhost or from an MBTiles SQLite file.
 */
#include "tests/ui/MapSupport.h"

#include <sqlite3.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "tests/ui/UiTestSupport.h"
#include "ui/map/WkeWebkitUI.h"

namespace mc::test {

QVariant evaluate(CWkeWebkitUI& map, const QString& script, int milliseconds) {
  // The pair is shared with the callback, which can still run after a timeout has made this
  // function return; the flag tells waitUntil that a value arrived.
  auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
  map.view()->page()->runJavaScript(script, [result](const QVariant& value) { *result = {true, value}; });
  waitUntil([&] { return result->first; }, milliseconds);
  // After a timeout this is the default, invalid QVariant.
  return result->second;
}

bool waitForMapPage(CWkeWebkitUI& map, int milliseconds) {
  return waitUntil(
      [&] {
        // loaded() is checked first so no script is run before the page has loaded; each probe
        // gives the script up to 1000 ms.
        return map.loaded() &&
               evaluate(map, QStringLiteral("typeof map !== 'undefined' && bridge !== null"), 1000).toBool();
      },
      milliseconds);
}

QPoint pointOf(CWkeWebkitUI& map, double longitude, double latitude) {
  // Leaflet takes [lat, lng], so latitude fills %1; plain %N with arg(double, 0, 'f', 6) prints a
  // dot whatever the locale.
  const QVariantList xy =
      evaluate(map, QStringLiteral("var p = map.latLngToContainerPoint([%1, %2]); [p.x, p.y]")
                        .arg(latitude, 0, 'f', 6)
                        .arg(longitude, 0, 'f', 6))
          .toList();
  // A failed or non-array result gives (-1, -1), which callers reject by checking x >= 0.
  if (xy.size() != 2) return {-1, -1};
  return {static_cast<int>(std::lround(xy[0].toDouble())), static_cast<int>(std::lround(xy[1].toDouble()))};
}

void clickPage(CWkeWebkitUI& map, QPoint point) {
  // Input goes to the view's focus proxy when it has one, since that child widget is what receives
  // the page's input.
  QWidget* target = map.view()->focusProxy() ? map.view()->focusProxy() : map.view();
  QTest::mouseMove(target, point);
  QTest::mousePress(target, Qt::LeftButton, {}, point);
  // The release comes 20 ms after the press.
  QTest::mouseRelease(target, Qt::LeftButton, {}, point, 20);
}

QImage screenOf(QWidget* widget) {
  // grabWindow(0, ...) takes global coordinates from the whole screen, so anything covering the
  // widget is captured too; RGB32 gives shareOf one fixed pixel format.
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

double shareOf(const QImage& image, QColor colour, int tolerance) {
  // A null image gives 0 instead of dividing by a zero pixel count.
  if (image.isNull()) return 0;
  long long matching = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (near(QColor(image.pixel(x, y)), colour, tolerance)) ++matching;
  return static_cast<double>(matching) / (static_cast<double>(image.width()) * image.height());
}

namespace {

QByteArray pngTile(QColor colour) {
  // 256 by 256 is the tile size Leaflet asks for.
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(colour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  tile.save(&buffer, "PNG");
  return png;
}

}  // namespace

// Port 0 lets the system pick a free port, which port() reports; failing to listen throws, so a
// constructed server is always listening.
TileServer::TileServer(QColor colour) : server_(new QTcpServer(this)), tile_(pngTile(colour)) {
  if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("tile server: cannot listen on 127.0.0.1");
  connect(server_, &QTcpServer::newConnection, this, [this] {
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      // The socket is the context of both connections, so its read handler goes away when
      // deleteLater destroys it.
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // One request per read is enough for a browser asking for images;
        // the head ends with an empty line.
        const QByteArray head = socket->peek(socket->bytesAvailable());
        // peek leaves the bytes buffered, so a head split over several reads is parsed whole on a
        // later readyRead.
        if (!head.contains("\r\n\r\n")) return;
        // Everything buffered is discarded, including any bytes after the head.
        socket->readAll();
        // The request line is "GET /path HTTP/1.1"; the second word is the path that is recorded.
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        if (words.size() < 2) return;
        requests_.append(QString::fromLatin1(words[1]));
        // Content-Length lets the browser keep the connection open and send its next tile request
        // on it; the wildcard CORS header lets the page use the image from another origin.
        QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nAccess-Control-Allow-Origin: *\r\n"
                           "Content-Length: " + QByteArray::number(tile_.size()) + "\r\n\r\n";
        reply += tile_;
        socket->write(reply);
      });
    }
  });
}

TileServer::~TileServer() = default;

quint16 TileServer::port() const { return server_->serverPort(); }

void writeMbTiles(const std::string& path, int zoom, double longitude, double latitude, QColor colour) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
  // Closes the database on every exit from here on, including the throws of later calls.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(db, sqlite3_close);
  // Creates the two tables an MBTiles reader looks for: metadata with name and format, and tiles
  // keyed by zoom, column and row.
  sqlite3_exec(db,
               "CREATE TABLE metadata (name TEXT, value TEXT);"
               "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
               "INSERT INTO metadata VALUES ('name', 'test'), ('format', 'png');",
               nullptr, nullptr, nullptr);
  const QByteArray png = pngTile(colour);
  const double n = std::pow(2.0, zoom);
  // Web Mercator tile column: at zoom 12, n = 4096 and longitude 121.4737 gives (301.4737 / 360) ×
  // 4096 ≈ 3430.09, so 3430.
  const int centreX = static_cast<int>((longitude + 180.0) / 360.0 * n);
  const double rad = latitude * M_PI / 180.0;
  // Web Mercator tile row counted from the north: latitude 31.2304 gives (1 − asinh(tan 0.5451) /
  // π) / 2 × 4096 ≈ 1673.49, so 1673.
  const int centreY = static_cast<int>((1.0 - std::asinh(std::tan(rad)) / M_PI) / 2.0 * n);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  // Writes 25 tiles, a 5 × 5 block centred on the point's tile.
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy) {
      // The statement is reset before each new set of bindings so it can be stepped again.
      sqlite3_reset(insert);
      sqlite3_bind_int(insert, 1, zoom);
      sqlite3_bind_int(insert, 2, centreX + dx);
      // MBTiles uses TMS rows, so the north-counted row is flipped: for 1673 at zoom 12 the stored
      // row is 4095 − 1673 = 2422.
      sqlite3_bind_int(insert, 3, static_cast<int>(n) - 1 - (centreY + dy));  // rows counted from the south
      // SQLITE_TRANSIENT makes SQLite copy the blob when it is bound.
      sqlite3_bind_blob(insert, 4, png.constData(), static_cast<int>(png.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
    }
  sqlite3_finalize(insert);
}

}  // namespace mc::test
