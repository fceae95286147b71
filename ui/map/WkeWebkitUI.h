#pragma once
#include <QObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QWebChannel;
class QWebEngineView;

namespace mc::map {

// What the page of one view reaches and what reaches it, published on that
// view's own web channel as "bridge": a page's calls therefore arrive at the
// window that loaded it and at no other. Arguments travel as values, never as
// script text.
class MapBridge : public QObject {
  Q_OBJECT
  // Where the tiles come from: an address with {z}/{x}/{y}, or empty for the
  // coordinate grid; its attribution text.
  Q_PROPERTY(QString tileUrl READ tileUrl CONSTANT)
  Q_PROPERTY(QString attribution READ attribution CONSTANT)
  // A note the page shows over the map (empty: none).
  Q_PROPERTY(QString note READ note CONSTANT)

 public:
  MapBridge(QString tileUrl, QString attribution, QString note, QObject* parent = nullptr);

  QString tileUrl() const { return tileUrl_; }
  QString attribution() const { return attribution_; }
  QString note() const { return note_; }

  std::function<void(double longitude, double latitude)> onPosCallBack;
  std::function<void()> onMoveMapPos;

 public slots:
  // The operator picked a point.
  void PosCallBack(double longitude, double latitude);
  // The page is ready.
  void MoveMapPos();

 signals:
  // Centres the map there (the page's SetData).
  void SetData(const QString& longitude, const QString& latitude);

 private:
  QString tileUrl_;
  QString attribution_;
  QString note_;
};

// Where a view takes its tiles from, read from the [Map] section of Config.ini:
// TileUrl (an address with {z}, {x}, {y}), else MBTiles (a tile file, relative
// to the application folder when not absolute), else none (the grid).
struct TileSource {
  QString tileUrl;      // what the page loads
  QString attribution;
  QString mbtilesPath;  // the file served under mbtiles: when set
  QString problem;      // why the configured file cannot be used
};
TileSource configuredTileSource();

// The absolute path of the map page: Skin/Map/mappos.html among the program's
// resources.
QString mapPagePath();
// Formats a coordinate with six decimals whatever the locale ("%f").
QString coordinateText(double value);

// Before the QApplication exists: the scheme mbtiles:, shared OpenGL contexts
// and, when running as root, the sandbox off (Chromium refuses it then).
void prepareWebEngine();

}  // namespace mc::map

// The web view control "wkeWebkit" of the layouts: a Qt WebEngine view with a
// web channel of its own, made when the first page loads. When no view can be
// made (no web engine process here), it shows nothing and loading does
// nothing.
class CWkeWebkitUI : public QWidget {
  Q_OBJECT

 public:
  explicit CWkeWebkitUI(QWidget* parent = nullptr);
  ~CWkeWebkitUI() override;

  // False before the first page and when no view could be made.
  bool hasView() const { return view_ != nullptr; }
  QWebEngineView* view() const { return view_; }
  mc::map::MapBridge* bridge() const { return bridge_; }

  // The page's calls; set before Load. They end with the control.
  void setPosCallBack(std::function<void(double longitude, double latitude)> handler);
  void setMoveMapPos(std::function<void()> handler);
  // Publishes another object on this view's web channel under `name`, for a
  // page that needs more than "bridge" (the camera map). The control does not
  // own it (a child of the control is fine); one destroyed first simply
  // leaves the channel. Before Load.
  void addChannelObject(const QString& name, QObject* object);
  // Calls the page's SetData with two texts.
  void SetData(const QString& longitude, const QString& latitude);

  // Loads a page: an absolute file, or a file of the skin folder ("Map/mappos.html").
  void Load(const QString& page);
  QString loadedPage() const { return page_; }
  // Whether the page finished loading (and whether it loaded).
  bool loaded() const { return loaded_; }
  bool loadSucceeded() const { return loadOk_; }

  // Whether this process can make web views: the web engine's helper process
  // exists.
  static bool available();

 private:
  bool makeView();

  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  mc::map::MapBridge* bridge_ = nullptr;
  QList<QPair<QString, QPointer<QObject>>> extraObjects_;
  QString page_;
  bool loaded_ = false;
  bool loadOk_ = false;
};
