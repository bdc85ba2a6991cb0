/*
 * Builds a modal dialog from the alert's texts and desktops, runs it, and returns the Space
 * attached to the chosen entry. The Space travels as the entry's data, so the titles are for
 * display only and may repeat.
 */
#include "activation/qt/QtSpaceChooser.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings_window/WindowPlacement.h"

namespace velkor {

std::optional<uint64_t> runQtSpaceChooser(const SpaceChooserAlert& alert, const std::optional<Screen>& screen) {
  QDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(alert.message));
  // Above the other windows and taking the keyboard, as the switcher's alerts do.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  // The layout belongs to the dialog, and widgets added to it become the dialog's children. They
  // are destroyed with it on return, so none is deleted here.
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(QString::fromStdString(alert.message));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  layout->addWidget(new QLabel(QString::fromStdString(alert.informative)));
  auto* popup = new QComboBox;
  popup->setFixedSize(370, 28);
  for (const auto& item : alert.items) {
    popup->addItem(QString::fromStdString(item.title), QVariant::fromValue<qulonglong>(item.space));
  }
  layout->addWidget(popup);
  auto* buttons = new QDialogButtonBox;
  QPushButton* confirm = buttons->addButton(QString::fromStdString(alert.confirm), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromStdString(alert.cancel), QDialogButtonBox::RejectRole);
  confirm->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // The size must be settled before the placement below, which centres by the dialog's width and
  // height.
  dialog.adjustSize();
  if (screen) {
    // Where every alert goes: centred in the switcher screen's visible frame.
    const Point at = WindowPlacement::topLeftOn(*screen, {double(dialog.width()), double(dialog.height())});
    dialog.move(int(at.x), int(at.y));
  }
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  // The arrow keys then change the desktop at once, without a click or Tab first.
  popup->setFocus();
  // Escape and closing the dialog count as rejection. With no items the index is -1, so even the
  // confirm button gives no Space.
  if (dialog.exec() != QDialog::Accepted || popup->currentIndex() < 0) return std::nullopt;
  return static_cast<uint64_t>(popup->currentData().toULongLong());
}

}  // namespace velkor
