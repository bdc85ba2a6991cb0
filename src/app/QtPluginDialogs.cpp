/*
 * Builds the shortcut form and the alert box, and blocks in exec() until the user answers. The
 * form turns each row into a label and a field, then reads the fields back in the same order after
 * Save. It hands the texts back exactly as typed, so checking the letters is left to the caller.
 * Both windows live on the stack and are gone when their function returns.
 */
#include "app/QtPluginDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkor {

std::optional<std::vector<std::string>> runPluginShortcutDialog(
    const std::vector<std::pair<std::string, std::string>>& rows) {
  QDialog dialog;
  dialog.setWindowTitle(QString::fromUtf8("Plugin Shortcuts"));
  dialog.setObjectName("pluginShortcuts");
  auto* layout = new QVBoxLayout(&dialog);
  auto* title = new QLabel(QString::fromUtf8("Plugin Shortcuts"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  layout->addWidget(new QLabel(QString::fromUtf8("Use a different letter for each action.")));
  auto* stack = new QVBoxLayout();
  stack->setSpacing(10);
  // Borrowed pointers in row order, used to read the texts back; the widgets belong to the dialog,
  // so they are valid only while it lives.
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
    stack->addLayout(row);
    fields.push_back(field);
  }
  // Joining the dialog's layout gives the labels and fields the dialog as their parent, which then
  // deletes them.
  layout->addLayout(stack);
  auto* buttons = new QDialogButtonBox();
  QPushButton* save = buttons->addButton(QString::fromUtf8("Save"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromUtf8("Cancel"), QDialogButtonBox::RejectRole);
  save->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // Cancel, Escape and closing the window all end here as no value, which differs from the empty
  // list that Save gives when there are no rows.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> values;
  // An empty field still adds an empty string, so value i belongs to row i.
  for (QLineEdit* field : fields) values.push_back(field->text().toStdString());
  return values;
}

void showPluginAlert(const PluginBindings::DialogAlert& alert) {
  QMessageBox box;
  box.setText(QString::fromStdString(alert.message));
  // The second text is set only when there is one, so a short alert shows just its message.
  if (!alert.informative.empty()) box.setInformativeText(QString::fromStdString(alert.informative));
  box.exec();
}

}  // namespace velkor
