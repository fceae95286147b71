/*
 * Helpers for Qt UI tests that drive the event loop by hand. waitUntil and spinFor pump events for
 * a bounded time. TestSkin writes layout XML into its own temporary folder, and TestWindow loads
 * it from there by folder and file name, recording each notification and each message whose id is
 * 1024 or higher. TestWindow leaves control creation and its hooks to std::function members that
 * the test sets. whenWindowShown, clickWhenShown and MessageBoxes act on windows by polling
 * top-level widgets with 5 ms timers, so they only do anything while something runs the event
 * loop. makeGif builds a small looping GIF in memory.
 */
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace mc::test {

// done is checked before the deadline, so it runs at least once even with 0 ms. The result is
// false only when the deadline passes while done still fails.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Each pass handles events for at most 10 ms, so done is checked again at least that often
    // while events keep arriving.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Deferred deletions are flushed by hand because processEvents outside a running event loop
    // does not carry out deleteLater requests. Without this, widgets closed during the wait would
    // stay alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Never ends early. Use it where a test must see that nothing happens during the whole span.
void spinFor(int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void TestSkin::write(const QString& name, const QString& content) const {
  // The name may contain subfolders, so the file's parent folder is created first.
  QFile file(QDir(dir()).filePath(name));
  QDir().mkpath(QFileInfo(file).path());
  // ASSERT_TRUE in a void function records the failure and returns before anything is written.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content.toUtf8());
}

void TestSkin::writeLayout(const QString& name, const QString& body, const QString& extra,
                           const QString& rootAttributes) const {
  // The three-argument arg puts body at %1, inside the root's vertical layout. It puts extra at
  // %2, as siblings of the root widget inside the ui element. It puts rootAttributes at %3, as
  // children of the root widget ahead of its layout. This form does not rescan inserted text, so
  // percent signs in the XML stay as they are.
  write(name, QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Root</class>
 <widget class="QWidget" name="Root">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>240</height></rect></property>
  %3
  <layout class="QVBoxLayout" name="rootLayout">
   %1
  </layout>
 </widget>
 %2
</ui>
)").arg(body, extra, rootAttributes));
}

QString widgetItem(const QString& className, const QString& name, const QString& properties) {
  // properties is placed inside the widget element, so it must be that widget's property elements.
  return QString(R"(<item><widget class="%1" name="%2">%3</widget></item>)").arg(className, name, properties);
}

TestWindow::TestWindow(QString skinDir, QString layout, QString className)
    : skinDir_(std::move(skinDir)), layout_(std::move(layout)), className_(std::move(className)) {}

std::vector<Notification> TestWindow::notesOf(const QString& type) const {
  std::vector<Notification> out;
  for (const auto& n : notes)
    if (n.type == type) out.push_back(n);
  return out;
}

void TestWindow::InitWindow() {
  // Saves how many notifications arrived before initialisation, so tests can look only at notes
  // from index notesBeforeInit onward.
  notesBeforeInit = static_cast<int>(notes.size());
  initialised = true;
  if (onInit) onInit();
}

void TestWindow::Notify(TNotifyUI& msg) {
  // The sender name is empty when the message has no sender. A button's checked state is read now,
  // because it may change before the test looks.
  Notification n{msg.type, msg.sender ? msg.sender->objectName() : QString(), false, msg.wParam, msg.lParam};
  if (auto* button = qobject_cast<QAbstractButton*>(msg.sender)) n.senderChecked = button->isChecked();
  notes.push_back(n);
  if (onNotify) onNotify(msg);
  // The base handler still runs after the recording and the test hook.
  WindowImplBase::Notify(msg);
}

bool TestWindow::HandleMessage(const mc::WindowMessage& message) {
  // Only ids of 1024 and above are recorded, but every message reaches onMessage. With no hook
  // set, the message counts as unhandled (false).
  if (message.id >= 1024) messages.push_back(message);
  return onMessage ? onMessage(message) : false;
}

QWidget* TestWindow::CreateControl(const QString& className, QWidget* parent) {
  // Without a factory, the base class gets null for every class name.
  return factory ? factory(className, parent) : nullptr;
}

void whenWindowShown(const QString& className, std::function<void(QWidget*)> act, int milliseconds) {
  // Parented to qApp so the timer outlives this call.
  auto* timer = new QTimer(qApp);
  // Shared so that every copy of the lambda sees the same deadline.
  auto deadline = std::make_shared<QDeadlineTimer>(milliseconds);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, className, act, deadline] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == className && w->isVisible()) {
        // Stopped before act runs, so an act that spins the event loop cannot be called a second
        // time by this timer.
        timer->stop();
        timer->deleteLater();
        act(w);
        return;
      }
    }
    // On expiry act is never called and nothing is reported, so the test must check the effect
    // itself.
    if (deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(5);
}

void clickWhenShown(const QString& className, const QString& control) {
  whenWindowShown(className, [control](QWidget* window) {
    auto* button = window->findChild<QAbstractButton*>(control);
    // ASSERT_NE only leaves this lambda. The failure is recorded against whichever test is running
    // when the timer fires.
    ASSERT_NE(button, nullptr) << control.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  });
}

namespace {

// LZW data of a GIF frame with 2-bit pixels: every pixel code is preceded by
// a clear code, so the code width stays at 3 bits.
QByteArray lzwFrame(const std::vector<std::uint8_t>& pixels) {
  QByteArray out;
  std::uint32_t bits = 0;
  int count = 0;
  // Codes are packed least-significant bit first, and each full byte is written as soon as 8 bits
  // have gathered. For pixels {1}, the codes 4, 1 and 5 give 4 | 1<<3 | 5<<6 = 332 over 9 bits,
  // which comes out as the bytes 76 and then 1.
  auto put = [&](std::uint32_t code) {
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      out.append(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  for (std::uint8_t p : pixels) {
    put(4);  // clear
    put(p & 3);
  }
  put(5);  // end of information
  // Any remaining bits, fewer than 8, go out as one last padded byte.
  if (count > 0) out.append(static_cast<char>(bits & 0xFF));
  return out;
}

// Writes the value little-endian, keeping only its low 16 bits.
void put16(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

QByteArray makeGif(int width, int height, const std::vector<std::vector<std::uint8_t>>& frames,
                   const QColor (&colours)[4], int delayCs) {
  QByteArray gif("GIF89a");
  put16(gif, width);
  put16(gif, height);
  gif.append(char(0x91)).append(char(0)).append(char(0));  // 4-colour global table
  for (const QColor& c : colours) gif.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
  gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  for (const auto& frame : frames) {
    // Each frame gets a graphic control extension carrying delayCs, then an image descriptor
    // covering the whole canvas from 0,0 with no local colour table.
    gif.append("\x21\xF9\x04\x00", 4);
    put16(gif, delayCs);
    gif.append(char(0)).append(char(0));
    gif.append(char(0x2C));
    put16(gif, 0);
    put16(gif, 0);
    put16(gif, width);
    put16(gif, height);
    gif.append(char(0));
    gif.append(char(2));  // minimum code size
    const QByteArray data = lzwFrame(frame);
    // The LZW data goes out in sub-blocks of at most 255 bytes, each led by its length. The zero
    // byte after them ends the frame's data.
    for (qsizetype i = 0; i < data.size(); i += 255) {
      const QByteArray block = data.mid(i, 255);
      gif.append(char(block.size()));
      gif.append(block);
    }
    gif.append(char(0));
  }
  // The GIF trailer byte ends the file.
  gif.append(char(0x3B));
  return gif;
}

// The tolerance is inclusive on each channel, and alpha is ignored.
bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

void saveSnapshot(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("MC_UI_SNAPSHOT_DIR");
  // Without the variable nothing is written, so ordinary runs leave no files behind.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  image.save(QDir(dir).filePath(name + ".png"));
}

MessageBoxes::MessageBoxes() {
  // On each 5 ms tick, every visible box named MyMessageBox adds one entry to texts and one to
  // details, so the two lists keep the same length. A box without BtnOK is not closed and is
  // recorded again on every tick. Polling ends with the object, because poll_ is a member.
  QObject::connect(&poll_, &QTimer::timeout, [this] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "MyMessageBox" || !w->isVisible()) continue;
      auto* one = w->findChild<QLabel*>("TextOne");
      auto* two = w->findChild<QLabel*>("TextTwo");
      texts.push_back(one ? one->text() : QString("<no text>"));
      details.push_back(two ? two->text() : QString());
      if (auto* ok = w->findChild<QAbstractButton*>("BtnOK")) QTest::mouseClick(ok, Qt::LeftButton);
    }
  });
  poll_.start(5);
}

}  // namespace mc::test
