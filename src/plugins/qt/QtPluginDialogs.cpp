#include "plugins/qt/QtPluginDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "settings_window/SwitcherAlerts.h"
#include "settings_window/WindowPlacement.h"

namespace velkor {
namespace {

// Where every alert goes: centred in the switcher screen's visible frame.
void placeOn(QWidget& dialog, const std::optional<Screen>& screen) {
  dialog.adjustSize();
  if (!screen) return;
  const Point at = WindowPlacement::topLeftOn(*screen, {double(dialog.width()), double(dialog.height())});
  dialog.move(static_cast<int>(at.x), static_cast<int>(at.y));
}

}  // namespace

std::optional<std::vector<std::string>> runPluginShortcutDialog(
    SwitcherAlerts& alerts, const std::vector<std::pair<std::string, std::string>>& rows) {
  // The alert hands the rows back to their owner when it ends.
  std::unique_ptr<QWidget> stack = std::make_unique<QWidget>();
  stack->setObjectName("pluginShortcuts");
  auto* column = new QVBoxLayout(stack.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  std::vector<QLineEdit*> fields;
  for (const auto& [label, key] : rows) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* name = new QLabel(QString::fromStdString(label));
    name->setFixedWidth(190);
    auto* field = new QLineEdit(QString::fromStdString(key));
    field->setFixedWidth(40);
    field->setAccessibleName(QString::fromStdString(label));
    row->addWidget(name);
    row->addWidget(field);
    row->addStretch();
    column->addLayout(row);
    fields.push_back(field);
  }
  const int answer =
      alerts.run({"Plugin Shortcuts", "Use a different letter for each action.", {"Save", "Cancel"}, {}, stack.get()});
  if (answer != SwitcherAlerts::firstButton) return std::nullopt;
  std::vector<std::string> values;
  for (QLineEdit* field : fields) values.push_back(field->text().toStdString());
  return values;
}

void showPluginAlert(SwitcherAlerts& alerts, const PluginBindings::DialogAlert& alert) {
  alerts.run({alert.message, alert.informative, {}, {}, nullptr});
}

std::optional<std::string> runPluginTextPrompt(const std::string& title, const std::string& informative,
                                               const std::optional<Screen>& screen) {
  QDialog dialog;
  dialog.setObjectName("pluginTextPrompt");
  dialog.setWindowTitle(QString::fromStdString(title));
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(QString::fromStdString(title));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  message->setTextFormat(Qt::PlainText);
  layout->addWidget(message);
  if (!informative.empty()) {
    auto* line = new QLabel(QString::fromStdString(informative));
    line->setTextFormat(Qt::PlainText);
    layout->addWidget(line);
  }
  auto* field = new QPlainTextEdit;
  field->setFixedSize(380, 100);
  field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont font = field->font();
  font.setPointSize(13);
  field->setFont(font);
  field->setAccessibleName(QString::fromStdString(title));
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox();
  QPushButton* open = buttons->addButton(QString::fromUtf8("Open"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QString::fromUtf8("Cancel"), QDialogButtonBox::RejectRole);
  open->setAutoDefault(false);
  cancel->setAutoDefault(false);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  placeOn(dialog, screen);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  field->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return field->toPlainText().toStdString();
}

void runPluginFailureAlert(const std::string& message, const std::string& informative,
                           const std::optional<Screen>& screen) {
  QMessageBox box;
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(message));
  box.setInformativeText(QString::fromStdString(informative));
  placeOn(box, screen);
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();
}

}  // namespace velkor
