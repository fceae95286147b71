// Costs of the window library that the big windows multiply: building tree
// rows from an item template, and posted messages from workers to the UI
// thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <string>
#include <thread>

#include <QImage>

#include "common/Messages.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/ImageAttribute.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/SkinLoader.h"
#include "ui/lib/WindowRegistry.h"

namespace {

// A node row like the device trees use: icon, name, counts, two buttons.
const char* kNodeRow = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>FPNodeItem</class>
 <widget class="ListContainerElementUI" name="FPNodeItem">
  <property name="minimumSize"><size><width>0</width><height>30</height></size></property>
  <property name="maximumSize"><size><width>16777215</width><height>30</height></size></property>
  <layout class="QHBoxLayout" name="row">
   <item><widget class="QLabel" name="NodeIcon"><property name="bkimage" stdset="0"><string>icon.png</string></property></widget></item>
   <item><widget class="QLabel" name="Text"/></item>
   <item><widget class="QLabel" name="numText"/></item>
   <item><widget class="QPushButton" name="AddBtn"><property name="normalimage" stdset="0"><string>icon.png</string></property></widget></item>
   <item><widget class="QPushButton" name="ENABLEBTN"/></item>
  </layout>
 </widget>
 <customwidgets><customwidget><class>ListContainerElementUI</class><extends>QWidget</extends><header>l.h</header></customwidget></customwidgets>
</ui>
)";

// The skin folder is shared by every benchmark and made on first use. A static bool, initialised
// by a lambda that is called immediately, writes the row template and a 16 x 16 grey icon exactly
// once. The results of opening and writing the file are not checked.
QTemporaryDir& skinDir() {
  static QTemporaryDir dir;
  static bool written = [] {
    QFile row(dir.filePath("FPNodeItem.xml"));
    row.open(QIODevice::WriteOnly);
    row.write(kNodeRow);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::gray);
    // The save result only initialises the static so that the lambda runs; nothing reads it after
    // that.
    return icon.save(dir.filePath("icon.png"));
  }();
  (void)written;
  return dir;
}

// Each iteration builds one row from the template, sets its Text label and appends it to the list.
// Only this work is timed.
void BM_TreeRowFromTemplate(benchmark::State& state) {
  CDialogBuilder builder;
  CListUI list;
  for (auto _ : state) {
    QWidget* row = builder.Create("FPNodeItem.xml", skinDir().path());
    ui::SetText(row->findChild<QWidget*>("Text"), "节点");
    list.Add(row);
    // Every 500 rows the list is emptied outside the timed part. Delivering the DeferredDelete
    // events destroys any rows queued for later deletion, so the list and memory do not grow for
    // the rest of the run.
    if (list.GetCount() >= 500) {
      state.PauseTiming();
      list.RemoveAll();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeRowFromTemplate)->Unit(benchmark::kMicrosecond);

// Each iteration starts a worker thread that posts `batch` messages to the receiver. This thread
// pumps events until the whole batch has arrived and then joins the worker. Starting and joining
// the thread are timed as well.
void BM_PostedMessagesFromAWorker(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  std::size_t received = 0;
  // The callback only counts messages; the loop below compares that count with the batch's target.
  ui::MessageReceiver receiver([&](const mc::WindowMessage&) { ++received; });
  for (auto _ : state) {
    // received is never reset, so the target is measured from the running total: with a batch of
    // 1000, the first iteration waits for 1000 messages, the second for 2000.
    const std::size_t target = received + batch;
    std::thread worker([&] {
      for (int i = 0; i < batch; ++i)
        ui::postWindowMessage(receiver.handle(), mc::message<mc::msg::MSG_OPEN_PLAYBACK>(std::make_shared<std::string>(), 0, i));
    });
    while (received < target) QCoreApplication::processEvents();
    // The join comes after every message has arrived, so the worker has finished posting by then.
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostedMessagesFromAWorker)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ParseImageAttribute(benchmark::State& state) {
  // One attribute string with a quoted file path and a four-number corner value.
  const QString text = R"(file='VideoQP\jiqing2.png' corner='18,4,4,4')";
  for (auto _ : state) benchmark::DoNotOptimize(ui::parseImageAttribute(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseImageAttribute);

}  // namespace

// The offscreen platform is used unless QT_QPA_PLATFORM is already set, so the benchmarks run
// without a display. The QApplication must exist before any benchmark creates widgets.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
