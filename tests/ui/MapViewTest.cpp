// The map page run by the real web engine on a private Xvfb: the page's calls
// "MoveMapPos" and "PosCallBack" reach the control that loaded it (and no
// other), "SetData" centres it, and its tiles come from a tile server (one on
// 127.0.0.1 here) or a local MBTiles file, or a coordinate grid is drawn.
// Nothing is fetched from outside this machine.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QWebEngineView>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/AppContext.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/MapSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/map/CameraMapBridge.h"
#include "ui/map/WkeWebkitUI.h"

namespace {

using mc::test::evaluate;
using mc::test::waitUntil;

// One position reported through the control's pos callback.
struct Pick {
  double longitude, latitude;
};

// An application folder whose Config.ini has the [Map] lines given.
class MapViewTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary application folder whose Config.ini has only a [Server]
  // section, so every [Map] key starts out absent until a test sets it.
  void SetUp() override {
    AppContext& context = AppContext::instance();
    context.setAppFolder(home.path());
    const std::string config = home.path() + "/Config.ini";
    FILE* file = std::fopen(config.c_str(), "w");
    ASSERT_TRUE(file);
    std::fputs("[Server]\nIP=127.0.0.1\nPORT=1\n", file);
    std::fclose(file);
    // The ASSERTs in SetUp stop the test when the file cannot be written or loaded.
    ASSERT_TRUE(context.configIni.load(config));
  }

  // A shown control with handlers that record the page's calls.
  std::unique_ptr<CWkeWebkitUI> makeMap(std::vector<Pick>& picks, int& moves, QString x, QString y) {
    // picks and moves are captured by reference, so they must outlive the returned control.
    auto map = std::make_unique<CWkeWebkitUI>();
    map->resize(600, 400);
    map->show();
    CWkeWebkitUI* raw = map.get();
    map->setPosCallBack([&picks](double longitude, double latitude) { picks.push_back({longitude, latitude}); });
    // The handler answers the page's MoveMapPos by calling SetData with the given strings, which
    // is what centres the page; raw stays valid because the handler is owned by the control it
    // points to.
    map->setMoveMapPos([raw, &moves, x, y] {
      ++moves;
      raw->SetData(x, y);
    });
    return map;
  }

  // Four decimals make the comparison with values such as "121.4737" immune to floating-point
  // noise.
  QString centre(CWkeWebkitUI& map) {
    return evaluate(map, "map.getCenter().lng.toFixed(4) + ',' + map.getCenter().lat.toFixed(4)").toString();
  }

  mc::test::TempFolder home;
};

TEST_F(MapViewTest, ThePageAsksForItsPlaceIsCentredAndReportsTheClickedPoint) {
  ASSERT_TRUE(CWkeWebkitUI::available()) << "no QtWebEngineProcess here";
  std::vector<Pick> picks;
  int moves = 0;
  auto map = makeMap(picks, moves, "121.473700", "31.230400");
  // The web view is created by Load, not by the constructor.
  EXPECT_FALSE(map->hasView()) << "no web engine before a page is shown";
  map->Load(mc::map::mapPagePath());
  ASSERT_TRUE(map->hasView());
  // On failure the message shows which page the control loaded.
  ASSERT_TRUE(mc::test::waitForMapPage(*map)) << map->loadedPage().toStdString();
  EXPECT_TRUE(map->loadSucceeded());
  // The page calls MoveMapPos once it is ready, and only the SetData that follows centres it, so
  // the centre is checked after the move.
  ASSERT_TRUE(waitUntil([&] { return moves == 1; }));
  ASSERT_TRUE(waitUntil([&] { return centre(*map) == "121.4737,31.2304"; })) << centre(*map).toStdString();

  // A click a little north-east of the centre.
  const QPoint point = mc::test::pointOf(*map, 121.48, 31.235);
  // pointOf gives x = −1 when the script failed.
  ASSERT_GE(point.x(), 0);
  mc::test::clickPage(*map, point);
  ASSERT_TRUE(waitUntil([&] { return !picks.empty(); }));
  EXPECT_NEAR(picks[0].longitude, 121.48, 0.001);
  EXPECT_NEAR(picks[0].latitude, 31.235, 0.001);
  // A click must not make the page announce itself again.
  EXPECT_EQ(moves, 1) << "the page says it is ready once";
}

TEST_F(MapViewTest, TwoViewsAtOnceEachGetTheirOwnCalls) {
  ASSERT_TRUE(CWkeWebkitUI::available());
  std::vector<Pick> picksA, picksB;
  int movesA = 0, movesB = 0;
  auto a = makeMap(picksA, movesA, "116.397400", "39.909200");
  auto b = makeMap(picksB, movesB, "113.264400", "23.129100");
  // a is 600 pixels wide, so b placed at x = 620 sits beside it without overlapping.
  b->move(620, 0);
  a->Load(mc::map::mapPagePath());
  b->Load(mc::map::mapPagePath());
  ASSERT_TRUE(mc::test::waitForMapPage(*a));
  ASSERT_TRUE(mc::test::waitForMapPage(*b));
  ASSERT_TRUE(waitUntil([&] { return centre(*a) == "116.3974,39.9092" && centre(*b) == "113.2644,23.1291"; }))
      << centre(*a).toStdString() << " / " << centre(*b).toStdString();
  EXPECT_EQ(movesA, 1);
  EXPECT_EQ(movesB, 1);

  mc::test::clickPage(*b, mc::test::pointOf(*b, 113.27, 23.13));
  ASSERT_TRUE(waitUntil([&] { return !picksB.empty(); }));
  EXPECT_NEAR(picksB[0].longitude, 113.27, 0.001);
  // Gives any stray call to a time to arrive before asserting there was none.
  mc::test::spinFor(200);
  EXPECT_TRUE(picksA.empty()) << "a click in one view reaches only its own window";

  // With one view gone the other still gets its calls.
  a.reset();
  mc::test::clickPage(*b, mc::test::pointOf(*b, 113.28, 23.14));
  ASSERT_TRUE(waitUntil([&] { return picksB.size() == 2; }));
  EXPECT_TRUE(picksA.empty());
}

TEST_F(MapViewTest, TilesOfALocalMbTilesFileAreShown) {
  ASSERT_TRUE(CWkeWebkitUI::available());
  const QColor tileColour(192, 48, 144);
  const std::string file = home.path() + "/area.mbtiles";
  // The 25 tiles at zoom 12 surround the same point the map is centred on, so they cover the 600 ×
  // 400 view.
  mc::test::writeMbTiles(file, 12, 121.4737, 31.2304, tileColour);
  AppContext::instance().configIni.set("Map", "MBTiles", "area.mbtiles");  // relative to the application folder
  const mc::map::TileSource source = mc::map::configuredTileSource();
  EXPECT_TRUE(source.tileUrl.startsWith("mbtiles://tiles/{z}/{x}/{y}?file=")) << source.tileUrl.toStdString();
  EXPECT_EQ(source.mbtilesPath.toStdString(), file);

  std::vector<Pick> picks;
  int moves = 0;
  auto map = makeMap(picks, moves, "121.473700", "31.230400");
  map->Load(mc::map::mapPagePath());
  ASSERT_TRUE(mc::test::waitForMapPage(*map));
  EXPECT_FALSE(evaluate(*map, "document.getElementById('note').style.display === 'block'").toBool())
      << "no note when tiles are there";
  double share = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        // More than 60% of the view must match, which leaves room for Leaflet's controls and
        // attribution.
        share = mc::test::shareOf(mc::test::screenOf(map->view()), tileColour);
        return share > 0.6;
      },
      15000))
      << "share of tile colour " << share;
  mc::test::saveSnapshot(mc::test::screenOf(map.get()), "map-mbtiles");
}

TEST_F(MapViewTest, TilesOfAServerNamedInTheConfigurationAreFetchedAndShown) {
  ASSERT_TRUE(CWkeWebkitUI::available());
  const QColor tileColour(40, 150, 90);
  mc::test::TileServer server(tileColour);
  AppContext& context = AppContext::instance();
  // The port is only known at run time, so the URL is built from it.
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/osm/{z}/{x}/{y}.png";
  context.configIni.set("Map", "TileUrl", url);
  context.configIni.set("Map", "Attribution", "测试图块");
  // A tile file named as well: the server wins.
  context.configIni.set("Map", "MBTiles", "area.mbtiles");
  EXPECT_EQ(mc::map::configuredTileSource().tileUrl.toStdString(), url);

  std::vector<Pick> picks;
  int moves = 0;
  auto map = makeMap(picks, moves, "121.473700", "31.230400");
  map->Load(mc::map::mapPagePath());
  ASSERT_TRUE(mc::test::waitForMapPage(*map));
  ASSERT_TRUE(waitUntil([&] { return centre(*map) == "121.4737,31.2304"; }));
  double share = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        share = mc::test::shareOf(mc::test::screenOf(map->view()), tileColour);
        return share > 0.6;
      },
      15000))
      << "share of tile colour " << share << " after " << server.requests().size() << " tile requests";
  // Leaflet asks for the tiles around the centre at the page's zoom (12).
  ASSERT_FALSE(server.requests().isEmpty());
  // Same formula as in writeMbTiles: zoom 12 at 121.4737, 31.2304 gives column 3430 and row 1673,
  // and XYZ URLs use the north-counted row without the TMS flip.
  const QString tileAtCentre = QStringLiteral("/osm/12/3430/1673.png");
  EXPECT_TRUE(server.requests().contains(tileAtCentre)) << server.requests().join(' ').toStdString();
  // Every request must be for a zoom-12 tile on this URL pattern.
  for (const QString& path : server.requests())
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/osm/12/\\d+/\\d+\\.png$")).match(path).hasMatch())
        << path.toStdString();
  // The configured attribution must appear in Leaflet's attribution control.
  EXPECT_NE(evaluate(*map, "document.querySelector('.leaflet-control-attribution').textContent").toString().indexOf(
                QStringLiteral("测试图块")),
            -1);
  // The note stays hidden when tiles are served.
  EXPECT_FALSE(evaluate(*map, "document.getElementById('note').style.display === 'block'").toBool());
  mc::test::saveSnapshot(mc::test::screenOf(map.get()), "map-tile-server");
}

TEST_F(MapViewTest, WithoutTilesTheGridShowsWithANote) {
  ASSERT_TRUE(CWkeWebkitUI::available());
  // A configured file that does not exist: the grid, and the note says why.
  AppContext::instance().configIni.set("Map", "MBTiles", "missing.mbtiles");
  const mc::map::TileSource source = mc::map::configuredTileSource();
  // A missing file gives no tile URL and a problem text naming the file, which the page shows in
  // its note.
  EXPECT_TRUE(source.tileUrl.isEmpty());
  EXPECT_NE(source.problem.indexOf("missing.mbtiles"), -1) << source.problem.toStdString();

  std::vector<Pick> picks;
  int moves = 0;
  auto map = makeMap(picks, moves, "121.473700", "31.230400");
  map->Load(mc::map::mapPagePath());
  ASSERT_TRUE(mc::test::waitForMapPage(*map));
  const QString note = evaluate(*map, "document.getElementById('note').textContent").toString();
  // The note begins with the page's fixed message and then names the missing file.
  EXPECT_TRUE(note.startsWith(QStringLiteral("地图图块不可用"))) << note.toStdString();
  EXPECT_NE(note.indexOf("missing.mbtiles"), -1);
  double share = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        // The grid's background colour must fill most of the view.
        share = mc::test::shareOf(mc::test::screenOf(map->view()), QColor(0xf4, 0xf6, 0xf0));
        return share > 0.6;
      },
      15000))
      << "share of grid colour " << share;
  // Picking still works on the grid.
  mc::test::clickPage(*map, mc::test::pointOf(*map, 121.46, 31.22));
  ASSERT_TRUE(waitUntil([&] { return !picks.empty(); }));
  // Only latitude is checked here; longitude was checked in the first test.
  EXPECT_NEAR(picks[0].latitude, 31.22, 0.001);
}

TEST_F(MapViewTest, AViewThatCannotBeMadeShowsNothingAndLoadsNothing) {
  // No helper process for the web engine here.
  qputenv("QTWEBENGINE_PROCESS_PATH", "/nonexistent/QtWebEngineProcess");
  EXPECT_FALSE(CWkeWebkitUI::available());
  CWkeWebkitUI map;
  map.Load(mc::map::mapPagePath());
  // Neither Load nor SetData may create a view when the engine is unavailable.
  map.SetData("1", "2");
  qunsetenv("QTWEBENGINE_PROCESS_PATH");
  EXPECT_FALSE(map.hasView());
  EXPECT_EQ(map.view(), nullptr);
  EXPECT_TRUE(map.loadedPage().isEmpty());
  EXPECT_FALSE(map.loaded());
}

TEST(MapCoordinates, PositionsAreWrittenWithSixDecimalsAndADotWhateverTheLocale) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // The returned pointer can be overwritten by the next setlocale call, so its text is copied
  // first.
  const std::string saved = before ? before : "C";
  // A locale with a decimal comma, where the system has one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(mc::map::coordinateText(121.4737).toStdString(), "121.473700");
  EXPECT_EQ(mc::map::coordinateText(-0.5).toStdString(), "-0.500000");
  EXPECT_EQ(mc::map::coordinateText(0).toStdString(), "0.000000");
  // Restores the saved numeric locale so later tests are unaffected.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no de_DE locale here: checked in the C locale only";
}

TEST(MapCoordinates, OnlyAPositionOnTheGlobeOtherThanZeroZeroPlacesACamera) {
  struct Case {
    double longitude, latitude;
    bool placed;
  };
  // 180 and −90 are on the globe and placed, while values just beyond them, NaN and infinity are
  // not; (0, 0) is rejected, but longitude 0 with a nonzero latitude is placed.
  const Case cases[] = {
      {116.404, 39.915, true},   {-73.9857, 40.7484, true}, {0, 51.4779, true},  {180, -90, true},
      {0, 0, false},             {180.0001, 10, false},     {10, -90.5, false},  {NAN, 30, false},
      {120, INFINITY, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mc::map::isPlaced(c.longitude, c.latitude), c.placed) << c.longitude << ", " << c.latitude;
}

}  // namespace
