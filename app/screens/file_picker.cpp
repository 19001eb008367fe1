/*
 * Asks for a file through a dialog, or takes the answer from a function stored beforehand.
 * pickFile() awaits the dialog's finished signal, so the event loop keeps running meanwhile.
 */
#include "file_picker.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

#include <utility>

namespace {

FileDialogAnswer nextDialogAnswer;

} // namespace

void setNextFileDialogAnswerForTesting(FileDialogAnswer answer) {
    nextDialogAnswer = std::move(answer);
}

QCoro::Task<std::optional<QString>> pickFile(QWidget* parent, QString folder) {
    // Exchanging with null uses the stored function up, so the next call shows the dialog.
    if (const FileDialogAnswer answer = std::exchange(nextDialogAnswer, nullptr)) {
        std::optional<QString> chosen = answer(folder);
        co_return chosen;
    }
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QObject::tr("Open a script"), folder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QObject::tr("Text, Word or PDF (*.txt *.docx *.pdf)"));
    dialog->open();
    auto closing = qCoro(dialog.data(), &QFileDialog::finished);
    const int outcome = co_await std::move(closing);
    // The dialog can be deleted with its parent during the wait, which leaves the QPointer null;
    // that counts as cancelled.
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}
