#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <string>

class QTcpServer;

class CWkeWebkitUI;
class QWidget;

namespace mc::test {

// Runs a script in the view's page and returns its value (invalid when the
// page gave none within the limit).
QVariant evaluate(CWkeWebkitUI& map, const QString& script, int milliseconds = 5000);
// Waits until the map page has its bridge and its map (Leaflet running).
bool waitForMapPage(CWkeWebkitUI& map, int milliseconds = 20000);
// Where the page draws longitude/latitude, in the view's pixels.
QPoint pointOf(CWkeWebkitUI& map, double longitude, double latitude);
// Clicks the page at `point` as the operator would (press and release).
void clickPage(CWkeWebkitUI& map, QPoint point);
// What the screen shows of the widget.
QImage screenOf(QWidget* widget);
// The share of pixels of `image` within `tolerance` of `colour`.
double shareOf(const QImage& image, QColor colour, int tolerance = 6);

// Writes an MBTiles file whose tiles of zoom `zoom` around the point are all
// of one colour (a 5×5 block of 256-pixel PNG tiles).
void writeMbTiles(const std::string& path, int zoom, double longitude, double latitude, QColor colour);

// A tile server on 127.0.0.1 (a port of its own): every GET is answered with
// a 256-pixel PNG tile of one colour and its path recorded. Runs on the
// thread that made it (the test's event loop).
class TileServer : public QObject {
 public:
  explicit TileServer(QColor colour);
  ~TileServer() override;
  quint16 port() const;
  // The paths asked for, in order ("/12/3425/1678.png").
  const QStringList& requests() const { return requests_; }

 private:
  QTcpServer* server_;
  QByteArray tile_;
  QStringList requests_;
};

}  // namespace mc::test
