/*
 * Shows a modal list of spaces and returns the number stored with the chosen entry. The texts come
 * from the alert, and each entry carries its space as item data, so the titles are never parsed.
 * The dialog is laid out and sized before it is centred, then shown and focused before exec()
 * waits for the answer.
 */
#include "app/QtSpaceChooser.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkor {

std::optional<uint64_t> runQtSpaceChooser(const SpaceChooserAlert& alert, const std::optional<Screen>& screen) {
  QDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(alert.message));
  // Above the other windows and taking the keyboard, as the switcher's alerts do.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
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
    // The space is stored as qulonglong, the type toULongLong reads back below, so all 64 bits
    // survive.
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
  // The size must be settled first, since the centring below uses the dialog's width and height.
  dialog.adjustSize();
  if (screen) {
    // Screen bounds are the window server's top-left coordinates, as Qt's.
    const Rect& b = screen->bounds;
    // Half the spare room goes on each side: on a screen 1920 wide starting at 0, a dialog 400
    // wide is put at x = 760. Without a screen no position is asked for.
    dialog.move(int(b.origin.x + (b.size.width - dialog.width()) / 2),
                int(b.origin.y + (b.size.height - dialog.height()) / 2));
  }
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  // The list takes the focus, so the arrow keys choose a space at once while Return still reaches
  // the default button.
  popup->setFocus();
  // The index is -1 when the alert had no items, so confirming an empty list counts as no choice.
  if (dialog.exec() != QDialog::Accepted || popup->currentIndex() < 0) return std::nullopt;
  return static_cast<uint64_t>(popup->currentData().toULongLong());
}

}  // namespace velkor
