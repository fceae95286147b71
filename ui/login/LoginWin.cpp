/*
 * Runs the login window. It fills the user combo from the accounts saved in the local database,
 * keeps the remember and auto-login options in step with the typed name, and on submit stores the
 * typed values in AppContext and closes with kIdOk. Saved accounts live in
 * AppContext.savedAccounts and are addressed by index: combo row i, the delete binding of row i
 * and the item-select wParam all mean entry i. A pending automatic login stores the values and
 * arms a timer that closes the window unless submit kills it first. InitWindow must run before
 * anything else; a control missing from the layout just leaves its part out.
 */
#include "ui/login/LoginWin.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "core/AppContext.h"
#include "store/Accounts.h"
#include "store/LocalDb.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ComboUI.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/WindowRegistry.h"

namespace {

// Texts of AppContext are in the system code page, UTF-8 here.
QString fromAnsi(const std::string& text) { return QString::fromStdString(text); }
std::string toAnsi(const QString& text) { return text.toStdString(); }

const QString kRowTemplate = QStringLiteral("User_List.xml");

}  // namespace

CLoginWin::CLoginWin() = default;
CLoginWin::~CLoginWin() = default;

// The combo and the delete bindings are emptied before loading, so a repeated InitWindow does not
// stack rows.
void CLoginWin::InitWindow() {
  okButton_ = FindControl<QAbstractButton>("BtnOK");
  cancelButton_ = FindControl<QAbstractButton>("BtnCancel");
  userCombo_ = FindControl<CComboUI>("UserComBo");
  remember_ = FindControl<QAbstractButton>("Remeber");
  autoLogin_ = FindControl<QAbstractButton>("AutoLogin");
  userEdit_ = FindControl<QLineEdit>("UserEdit");
  password_ = FindControl<QLineEdit>("PassWord");
  if (userEdit_) userEdit_->setFocus();
  if (userCombo_) userCombo_->RemoveAll();
  deleteBindings_.clear();
  loadAccounts();
}

void CLoginWin::loadAccounts() {
  AppContext& context = AppContext::instance();
  context.savedAccounts.clear();
  const std::shared_ptr<CLocalDb> db = context.localDb;
  // The list is cleared first, so a failed load leaves no stale accounts. Without a database,
  // after a failed load or without the combo, nothing else is filled, not even the option states.
  if (!db || !mc::loadSavedAccounts(*db, context.savedAccounts) || !userCombo_) return;

  // Row i is account i: without its template no row is made at all.
  for (std::size_t i = 0; i < context.savedAccounts.size(); ++i)
    if (!addAccountRow(i)) break;

  if (userCombo_->GetCount() == 0 || context.savedAccounts.empty()) {
    setTicked(autoLogin_, false);
    return;
  }
  userCombo_->SelectItem(0);
  // The first account fills the fields as if it had been chosen.
  const SavedAccount first = context.savedAccounts.front();
  if (userEdit_) userEdit_->setText(fromAnsi(first.name));
  if (first.rememberPassword) {
    if (password_) password_->setText(fromAnsi(first.password));
    setTicked(remember_, true);
  } else {
    setTicked(remember_, false);
  }

  // Auto login needs both the first account's mark and AppContext's pending flag. The values are
  // stored at once, and the timer later closes with exactly them. Clearing the flag means a later
  // InitWindow does not arm the timer again.
  if (first.autoLogin && context.autoLoginPending) {
    setTicked(autoLogin_, true);
    storeLoginValues();
    SetTimer(kAutoLoginTimer, kAutoLoginDelayMs);
    context.autoLoginPending = false;
  } else {
    setTicked(autoLogin_, false);
  }
}

bool CLoginWin::addAccountRow(std::size_t index) {
  const SavedAccount& account = AppContext::instance().savedAccounts[index];
  // A row that cannot be built or added returns false, and the loop stops there, so no later
  // account gets a row whose index is off.
  QWidget* row = rowBuilder_.Create(kRowTemplate, GetSkinFolder(), this);
  if (!row) return false;
  if (!userCombo_->Add(row)) {
    delete row;
    return false;
  }
  if (QWidget* text = FindSubControlByName(row, "user_text")) ui::SetText(text, fromAnsi(account.name));
  // A row without a delete button simply cannot be deleted; the binding records the row to hide
  // and the account index.
  if (QWidget* button = FindSubControlByName(row, "delbtn")) deleteBindings_.push_back({button, row, index});
  return true;
}

void CLoginWin::Notify(TNotifyUI& msg) {
  // Clicks are matched against the known controls first, then against the delete buttons, where
  // the first matching binding wins.
  if (msg.type == ui::kNotifyClick && msg.sender) {
    if (msg.sender == okButton_) {
      submit();
    } else if (msg.sender == cancelButton_) {
      Close(ui::kIdCancel);
    } else if (msg.sender == autoLogin_) {
      autoLoginClicked();
    } else if (msg.sender == remember_) {
      rememberClicked();
    } else {
      for (const DeleteBinding& binding : deleteBindings_) {
        if (binding.button == msg.sender) {
          deleteAccount(binding);
          break;
        }
      }
    }
  } else if (msg.type == ui::kNotifyItemSelect && msg.sender && msg.sender == userCombo_) {
    // The item index is also the account index, as rows were added in account order.
    accountChosen(static_cast<int>(msg.wParam));
  } else if (msg.type == ui::kNotifyReturn) {
    onReturn(msg.sender);
  } else if (msg.type == ui::kNotifySetFocus && msg.sender) {
    // Focusing the account edit again resets the two-step Return.
    if (msg.sender == userEdit_) returnInAccount_ = false;
    else if (msg.sender == password_) password_->selectAll();
  }
  // The base class is not notified once a handler has closed the window, for example after a
  // successful submit.
  if (!IsClosed()) WindowImplBase::Notify(msg);
}

bool CLoginWin::HandleMessage(const mc::WindowMessage& message) {
  // The auto-login timer fires once: it is killed, then the window closes with the values stored
  // when it was armed.
  if (message.id == ui::kMsgTimer && message.wParam == kAutoLoginTimer) {
    KillTimer(kAutoLoginTimer);
    Close(ui::kIdOk);
    return true;
  }
  return WindowImplBase::HandleMessage(message);
}

bool CLoginWin::ResponseDefaultKeyEvent(int key) {
  // Return or Enter outside an edit submits; Escape is declined and reaches the window as an
  // ordinary key.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    submit();
    return true;
  }
  return false;
}

void CLoginWin::accountChosen(int index) {
  const auto& accounts = AppContext::instance().savedAccounts;
  // Out-of-range or deleted accounts are ignored; the password is filled only when it is
  // remembered, otherwise it is cleared.
  if (index < 0 || static_cast<std::size_t>(index) >= accounts.size()) return;
  const SavedAccount account = accounts[static_cast<std::size_t>(index)];
  if (account.deleted) return;
  if (userEdit_) userEdit_->setText(fromAnsi(account.name));
  if (password_) password_->setText(account.rememberPassword ? fromAnsi(account.password) : QString());
  setTicked(remember_, account.rememberPassword);
  setTicked(autoLogin_, account.autoLogin);
}

// The click arrives before the option changes its own state.
void CLoginWin::autoLoginClicked() {
  // A ticked option here is being unticked, so only the typed account's mark is cleared. Ticking
  // it also ticks and marks remember.
  if (isTicked(autoLogin_)) {
    setAutoLoginMark(false);
    return;
  }
  if (!isTicked(remember_)) setTicked(remember_, true);
  setRememberMark(true);
  setAutoLoginMark(true);
}

void CLoginWin::rememberClicked() {
  // Unticking remember also unticks auto login, clears the typed password and clears both marks
  // for the typed name.
  if (isTicked(remember_)) {
    if (isTicked(autoLogin_)) setTicked(autoLogin_, false);
    setRememberMark(false);
    if (password_) password_->clear();
    setAutoLoginMark(false);
    return;
  }
  setAutoLoginMark(true);
  setRememberMark(true);
}

void CLoginWin::setAutoLoginMark(bool on) {
  // Marks follow the typed name, not the selected row, and turning one on clears every other
  // account's mark. Example: accounts a, b, c with b marked; turning on for "a" marks a and clears
  // b.
  const std::string name = typedName();
  for (SavedAccount& account : AppContext::instance().savedAccounts) {
    if (account.name == name) account.autoLogin = on;
    else if (on) account.autoLogin = false;  // one account logs in by itself at most
  }
}

void CLoginWin::setRememberMark(bool on) {
  // Applies to every entry with the typed name; turning it off also erases the stored password.
  const std::string name = typedName();
  for (SavedAccount& account : AppContext::instance().savedAccounts) {
    if (account.name != name) continue;
    account.rememberPassword = on;
    if (!on) account.password.clear();
  }
}

void CLoginWin::deleteAccount(const DeleteBinding& binding) {
  AppContext& context = AppContext::instance();
  // A binding whose index is past the list is ignored.
  if (binding.account >= context.savedAccounts.size()) return;
  const std::string name = context.savedAccounts[binding.account].name;
  // Every entry with that name is flagged deleted, not erased, so the indices of the other rows
  // stay valid; its row is hidden and the database entry removed.
  for (SavedAccount& account : context.savedAccounts)
    if (account.name == name) account.deleted = true;
  if (userEdit_) userEdit_->clear();
  if (password_) password_->clear();
  if (const std::shared_ptr<CLocalDb> db = context.localDb) db->DeleteUser(name);
  if (binding.row) binding.row->setVisible(false);
}

// Return in an edit: the Return that follows one in "UserEdit" logs in, and
// one in "UserEdit" moves on to "PassWord". Return in "PassWord" always logs
// in: it stands for the window's own Return handling, which the edits take.
void CLoginWin::onReturn(const QWidget* sender) {
  // When submit fails, for example with an empty field, the window stays open and the focus step
  // below still runs.
  if (returnInAccount_ || (sender && sender == password_)) {
    submit();
    if (IsClosed()) return;
  }
  const QWidget* focus = GetWidget() ? GetWidget()->focusWidget() : nullptr;
  if (userEdit_ && password_ && (focus == userEdit_ || userEdit_->hasFocus())) {
    password_->setFocus();
    returnInAccount_ = true;
  }
}

void CLoginWin::storeLoginValues() {
  LoginAccount account;
  // Snapshots fields and options into AppContext's account; submit reads it back, and the
  // auto-login path relies on it having been stored when the timer was armed.
  account.userName = userEdit_ ? toAnsi(userEdit_->text()) : std::string();
  account.password = password_ ? toAnsi(password_->text()) : std::string();
  account.rememberPassword = isTicked(remember_);
  account.autoLogin = isTicked(autoLogin_);
  AppContext::instance().setAccount(std::move(account));
}

void CLoginWin::submit() {
  // The user logs in himself: a pending automatic login must not fire while
  // the message below is open, nor after it with other values.
  KillTimer(kAutoLoginTimer);
  // The check uses the stored values, so an empty name or password shows a message and leaves the
  // window open.
  storeLoginValues();
  const LoginAccount account = AppContext::instance().account();
  if (account.userName.empty() || account.password.empty()) {
    CPopMessageBox::ShowMessage(GetHWND(), QStringLiteral("账号或密码不能为空"));
    return;
  }
  Close(ui::kIdOk);
}

bool CLoginWin::isTicked(const QAbstractButton* option) const { return option && option->isChecked(); }

// setChecked is called only when the state actually differs.
void CLoginWin::setTicked(QAbstractButton* option, bool ticked) {
  if (option && option->isChecked() != ticked) option->setChecked(ticked);
}

std::string CLoginWin::typedName() const { return userEdit_ ? toAnsi(userEdit_->text()) : std::string(); }
