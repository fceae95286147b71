/*
 * Builds and keeps up the rows of a device tree. Catalogue records that are cameras or of a type
 * IsNodeType accepts get a row from an item template, indented by level, showing a name, an icon,
 * an online count and an add or playback button. Rows are added one by one (AddRecord,
 * AddRecordTree) or all at once by Rebuild, which keeps collapsed nodes, the selection and the
 * scroll position across the rebuild. RefreshRow redraws a row from its record. The buttons and
 * the name label report to the main window through notifications or posted messages.
 */
#include "ui/trees/RealyTree.h"

#include <QAbstractButton>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QtDebug>
#include <algorithm>

#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/Notify.h"
#include "ui/lib/WindowImplBase.h"

namespace {

// Object names of controls inside a row template, looked up with FindSubControl; nearly every
// lookup is null-checked, so a template may leave a control out.
constexpr char kControlText[] = "Text";
constexpr char kControlIcon[] = "NodeIcon";
constexpr char kControlCount[] = "numText";
constexpr char kControlAdd[] = "AddBtn";
constexpr char kControlPlayback[] = "playBackBtn";
constexpr char kControlHover[] = "ENABLEBTN";
constexpr char kControlArrow[] = "Arrow";
// Dynamic property on the row holding the icon file last set, which setIcon compares against and
// IconOf reads back.
constexpr char kIconProperty[] = "_mcTreeIcon";
constexpr char kBaseIndentProperty[] = "_mcBaseIndent";

constexpr char kArrowExpanded[] = "tree/arrow-expanded.png";
constexpr char kArrowCollapsed[] = "tree/arrow-collapsed.png";

QWidget* sub(const QWidget* row, const char* name) { return WindowImplBase::FindSubControl(row, name); }

void setIcon(QWidget* row, const QString& file) {
  // Setting an image restyles the control; most refreshes change nothing.
  if (row->property(kIconProperty).toString() == file) return;
  // Stored before restyling, so the next call with the same file returns at the check above.
  row->setProperty(kIconProperty, file);
  if (QWidget* icon = sub(row, kControlIcon)) ui::SetBkImage(icon, file);
}

}  // namespace

CRealyTree::CRealyTree(QString nodeTemplate, QString cameraTemplate, QWidget* parent, QString skinFolder)
    : CTreeList(parent),
      nodeTemplate_(std::move(nodeTemplate)),
      cameraTemplate_(std::move(cameraTemplate)),
      skinFolder_(std::move(skinFolder)) {}

CRealyTree::~CRealyTree() = default;

// The record types that get a node row with an add button and an online count; cameras are
// recognised by IParam::kCameraType instead, and any other type gets no row.
bool CRealyTree::IsNodeType(int type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 11: case 12: case 15: case 16:
      return true;
    default:
      return false;
  }
}

// Example: type 4 online gives "nvrn-in.png", type 15 off line gives "ipc-out.png"; an unlisted
// type gives an empty name.
QString CRealyTree::NodeIconName(int type, bool online) {
  const char* base = nullptr;
  switch (type) {
    case 1: base = "cap"; break;
    case 2: case 10: case 12: base = "vir"; break;
    case 3: base = "ipci"; break;
    case 4: base = "nvrn"; break;
    case 8: case 15: base = "ipc"; break;
    case 9: case 16: base = "nvr"; break;
    case 11: base = "iphone"; break;
    default: return {};
  }
  return QString::fromLatin1(base) + (online ? "-in.png" : "-out.png");
}

// A substring test: any permission text with "03" anywhere in it passes.
bool CRealyTree::AllowsPlayback(const std::string& permission) {
  return QString::fromStdString(permission).contains(QStringLiteral("03"), Qt::CaseInsensitive);
}

QString CRealyTree::IconOf(const CTreeNode* node) {
  return node && node->row ? node->row->property(kIconProperty).toString() : QString();
}

// Node rows and camera rows each have their own builder and template. Null is returned, after a
// warning, when the template cannot be read or its top control is not a list row.
CListContainerElementUI* CRealyTree::BuildRow(bool camera, int level) {
  CDialogBuilder& builder = camera ? cameraBuilder_ : nodeBuilder_;
  const QString& file = camera ? cameraTemplate_ : nodeTemplate_;
  QWidget* built = builder.Create(file, skinFolder_, nullptr, this);
  auto* row = qobject_cast<CListContainerElementUI*>(built);
  if (!row) {
    qWarning("device tree: item template %s in %s %s", qPrintable(file), qPrintable(skinFolder_),
             built ? "is not a list row" : "cannot be read");
    delete built;
    return nullptr;
  }
  row->setFixedHeight(camera ? kCameraRowHeight : kNodeRowHeight);
  if (QLayout* layout = row->layout()) {
    QMargins margins = layout->contentsMargins();
    // The template's own left margin stays; each level adds kIndentPerLevel, so level 0 adds
    // nothing and level 2 adds twice that.
    margins.setLeft(margins.left() + kIndentPerLevel * std::max(0, level));
    layout->setContentsMargins(margins);
  }
  if (QWidget* hover = sub(row, kControlHover)) {
    // An indicator only: clicks and double clicks belong to the row.
    hover->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Presses and releases on the name label go through eventFilter, which turns them into
  // notifications.
  if (QWidget* text = sub(row, kControlText)) text->installEventFilter(this);
  if (auto* button = qobject_cast<QAbstractButton*>(sub(row, camera ? kControlPlayback : kControlAdd))) {
    connect(button, &QAbstractButton::clicked, this, [this, button, camera] {
      // The node is looked up when clicked: rows move between nodes on a rebuild.
      CTreeNode* owner = NodeOfControl(button);
      if (!owner || owner->tree != this) return;
      if (camera) OnPlaybackBtnClick(owner);
      else OnAddBtnClick(owner);
    });
  }
  return row;
}

// Returns null for a null record, a type with no row, a parent of another tree, an unreadable
// template or a row the list refuses.
CTreeNode* CRealyTree::AddRecord(const IParamPtr& record, CTreeNode* parent) {
  if (!record) return nullptr;
  const bool camera = record->type == IParam::kCameraType;
  if (!camera && !IsNodeType(record->type)) return nullptr;
  if (!parent) parent = GetRoot();
  if (parent->tree != this) return nullptr;

  CListContainerElementUI* row = BuildRow(camera, parent->level + 1);
  if (!row) return nullptr;
  CTreeNode* node = InsertNode(record, parent, row);
  if (!node) return nullptr;
  PrepareRow(node);
  // The parent's arrow appears once it has a child; the root has no row to update.
  if (!parent->isRoot()) UpdateArrow(parent);
  return node;
}

// Needed for every row new to a node: AddRecord calls it, and so does Rebuild, because the rows it
// reuses get fresh nodes.
void CRealyTree::PrepareRow(CTreeNode* node) {
  QWidget* row = node->row;
  const bool camera = node->record->type == IParam::kCameraType;
  if (QWidget* hover = sub(row, kControlHover)) hover->hide();
  if (camera)
    if (QWidget* playback = sub(row, kControlPlayback))
      playback->setVisible(playbackAvailable_ && AllowsPlayback(AppContext::instance().loginResults().permission));
  // The tag names the node while the row is in the tree.
  if (QWidget* button = sub(row, camera ? kControlPlayback : kControlAdd))
    ui::SetTag(button, reinterpret_cast<quintptr>(node));
  RefreshRow(node);
  UpdateArrow(node);
}

// Depth-first; when a child is refused, its descendants are skipped too, since the recursion stops
// there.
CTreeNode* CRealyTree::AddRecordTree(const IParamPtr& record, CTreeNode* parent) {
  CTreeNode* node = AddRecord(record, parent);
  if (!node) return nullptr;
  for (const IParamPtr& child : record->children()) AddRecordTree(child, node);
  return node;
}

// The base tree has no camera logic, so IsPlaying is false here and only the overrides can show
// the open icon.
std::shared_ptr<CCameraLogic> CRealyTree::PlayingObject(const SxtParamPtr&) const { return nullptr; }

bool CRealyTree::IsPlaying(const IParamPtr& record) const {
  auto camera = std::dynamic_pointer_cast<SxtParam>(record);
  if (!camera) return false;
  auto player = PlayingObject(camera);
  return player && player->IsOpen();
}

void CRealyTree::RefreshRow(CTreeNode* node) {
  // Nodes of another tree or without a row or record are left alone.
  if (!node || node->tree != this || !node->row || !node->record) return;
  QWidget* row = node->row;
  const IParam& record = *node->record;
  const QString name = QString::fromStdString(record.name);
  if (QWidget* text = sub(row, kControlText)) {
    ui::SetText(text, name);
    text->setToolTip(name);
  }

  if (record.type != IParam::kCameraType) {
    setIcon(row, NodeIconName(record.type, record.online));
    const auto* nodeRecord = dynamic_cast<const NodeParam*>(&record);
    // Example: 3 cameras on line under a node with 5 children shows "[3/5]"; a record that is not
    // a NodeParam counts 0 on line.
    const int online = nodeRecord ? nodeRecord->onlineCameraCount.load() : 0;
    if (QWidget* count = sub(row, kControlCount))
      ui::SetText(count, QStringLiteral("[%1/%2]").arg(online).arg(record.childCount()));
    return;
  }
  // An open camera shows the open icon whatever its online or expiry state.
  if (IsPlaying(node->record)) {
    setIcon(row, QStringLiteral("sxt-open.png"));
    return;
  }
  // On line or off line, and over that the expiry mark.
  const QString state = record.online ? QStringLiteral("sxt-in.png") : QStringLiteral("sxt-out.png");
  setIcon(row, record.expired ? QStringLiteral("Expired.png") : state);
}

// FindRow returns null for an unknown record, and RefreshRow then does nothing.
void CRealyTree::RefreshRecord(const IParamPtr& record) { RefreshRow(FindRow(record)); }

void CRealyTree::OnPlaybackBtnClick(CTreeNode* node) {
  if (!node || !node->record || node->record->type != IParam::kCameraType) return;
  const mc::WindowHandle main = AppContext::instance().mainHwnd;
  if (main == mc::kNoWindow) return;
  // Posted, not sent: the main window opens playback for the record id later, and nothing happens
  // when there is no main window.
  mc::post<mc::msg::MSG_OPEN_PLAYBACK>(main, node->record->id);
}

void CRealyTree::OnAddBtnClick(CTreeNode* node) {
  if (!node || !node->row) return;
  // The row index lets the receiver tell which row's add button was pressed.
  ui::SendNotify(sub(node->row, kControlAdd), ui::kNotifyItemAdd, static_cast<std::uintptr_t>(node->row->GetIndex()));
}

// Each entry records its parent's index in specs. Example: A with children B and C gives A (level
// 0, parent −1), B (1, 0), C (1, 0).
void CRealyTree::AddSpecs(const IParamPtr& record, int level, int parent, const std::vector<IParamPtr>& collapsed,
                          std::vector<RowSpec>& specs) const {
  if (!record || (record->type != IParam::kCameraType && !IsNodeType(record->type))) return;
  // Collapsed records are matched by the identity of the shared record, not by name or id.
  const bool expanded = std::find(collapsed.begin(), collapsed.end(), record) == collapsed.end();
  const int self = static_cast<int>(specs.size());
  specs.push_back({record, level, parent, expanded});
  for (const IParamPtr& child : record->children()) AddSpecs(child, level + 1, self, collapsed, specs);
}

void CRealyTree::Rebuild(const std::vector<IParamPtr>& roots) {
  std::vector<IParamPtr> collapsed;
  std::vector<CTreeNode*> pending{GetRoot()};
  while (!pending.empty()) {
    CTreeNode* node = pending.back();
    pending.pop_back();
    // Collapsed state is gathered from the whole current tree, including nodes hidden under
    // collapsed ancestors.
    if (!node->isRoot() && !node->expanded && node->record) collapsed.push_back(node->record);
    for (const auto& child : node->children) pending.push_back(child.get());
  }
  CTreeNode* selectedNode = SelectedNode();
  const IParamPtr selected = selectedNode ? selectedNode->record : nullptr;
  // Taken before the rows change, since ApplyRows may move or destroy the rows the position refers
  // to.
  const int scroll = GetScrollPos();

  std::vector<RowSpec> specs;
  for (const IParamPtr& root : roots) AddSpecs(root, 0, -1, collapsed, specs);
  // BuildRow runs only for entries ApplyRows cannot serve with an existing row.
  ApplyRows(specs, [this](const RowSpec& spec) { return BuildRow(spec.record->type == IParam::kCameraType, spec.level); });
  std::vector<CTreeNode*> nodes{GetRoot()};
  while (!nodes.empty()) {
    CTreeNode* node = nodes.back();
    nodes.pop_back();
    // Every node is fresh after ApplyRows, so tags, icons, buttons and arrows are set again.
    if (!node->isRoot()) PrepareRow(node);
    for (const auto& child : node->children) nodes.push_back(child.get());
  }

  // The old selection is selected again only if its record is still in the tree and its row is
  // shown.
  if (CTreeNode* again = FindRow(selected); again && IsRowShown(again)) SelectItem(again->row->GetIndex());
  // The rows get their places when the layout runs; the position waits for it.
  SetScrollPos(scroll);
  // Set again after the event loop's next turn, once the layout has placed the rows; the guard
  // skips it if the tree is gone by then.
  QTimer::singleShot(0, this, [guard = QPointer<CRealyTree>(this), scroll] {
    if (guard) guard->SetScrollPos(scroll);
  });
}

void CRealyTree::RebuildFromCatalogue() {
  auto logic = AppContext::instance().getMainLogic();
  // Without main logic the tree is rebuilt empty.
  Rebuild(logic ? logic->getNodes() : std::vector<IParamPtr>{});
}

// Searches names case-insensitively, starting after the selection and wrapping round; the selected
// row itself is never a match.
bool CRealyTree::FindNext(const QString& text) {
  if (text.isEmpty()) return false;
  const int count = GetCount();
  const int selected = GetCurSel();
  auto matches = [&](int index) {
    CTreeNode* node = NodeOfRow(GetItemAt(index));
    return node && node->record && QString::fromStdString(node->record->name).contains(text, Qt::CaseInsensitive);
  };
  // Example: 5 rows with row 3 selected tries 4, 0, 1, 2. With no selection (−1), steps 1 to 5 try
  // rows 0 to 4.
  for (int step = 1; step < count + (selected < 0 ? 1 : 0); ++step) {
    // From the row after the selection to the end, then from the top up to it.
    const int index = (selected + step) % count;
    if (matches(index)) return SelectRow(NodeOfRow(GetItemAt(index)));
  }
  return false;
}

void CRealyTree::HoverOn(CTreeNode* node) {
  if (node && node->tree == this && node->row)
    if (QWidget* hover = sub(node->row, kControlHover)) hover->show();
}

void CRealyTree::HoverOff(CTreeNode* node) {
  if (node && node->tree == this && node->row)
    if (QWidget* hover = sub(node->row, kControlHover)) hover->hide();
}

// An arrow shows only on nodes with children, and which image it shows follows the node's expanded
// state.
void CRealyTree::UpdateArrow(CTreeNode* node) {
  if (!node || !node->row) return;
  QWidget* arrow = sub(node->row, kControlArrow);
  if (!arrow) return;
  // The arrow keeps its place when empty so names line up.
  const QString image = !node->hasChildren() ? QString()
                        : node->expanded     ? QString::fromLatin1(kArrowExpanded)
                                             : QString::fromLatin1(kArrowCollapsed);
  // The image is compared first because setting it restyles the control.
  if (ui::GetImage(arrow, "bk") != image) ui::SetBkImage(arrow, image);
}

void CRealyTree::OnExpandedChanged(CTreeNode* node) { UpdateArrow(node); }

// Only left-button presses and releases on a row's name label are handled here; everything else
// goes to CTreeList.
bool CRealyTree::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
    auto* text = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    CTreeNode* node = text ? NodeOfControl(text) : nullptr;
    if (node && node->tree == this && mouse->button() == Qt::LeftButton) {
      const auto index = static_cast<std::uintptr_t>(node->row->GetIndex());
      QPointer<QWidget> guard(text);
      if (type == QEvent::MouseButtonPress) {
        ui::SendNotify(text, ui::kNotifyNodeItemMouseDown, index);
      } else {
        ui::SendNotify(text, ui::kNotifyNodeItemMouseUp, index);
        // The move-out notice follows a release more than kMoveOutDistance from the label's left
        // edge, and only if the mouse-up handler left the label alive.
        if (guard && mouse->position().x() > kMoveOutDistance) ui::SendNotify(text, ui::kNotifyItemMoveOut, index);
      }
      // The row still takes the press (click, selection, double click); a
      // window that removed the row meanwhile ends it here.
      if (!guard) return true;
    }
  }
  return CTreeList::eventFilter(watched, event);
}
