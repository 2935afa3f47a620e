/*
 * Maps shell style bits onto Qt window flags and modality. The base is Window, or Dialog for a
 * widget already flagged Dialog, plus CustomizeWindowHint, so only the requested title-bar parts
 * appear.
 */
#include "Style.h"

#include <QWidget>

namespace vntrinc::Style {

void applyShellStyle(QWidget* shell, int style) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (shell->windowFlags().testFlag(Qt::Dialog)) flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (style & TITLE) flags |= Qt::WindowTitleHint;
    if (style & CLOSE) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (style & MIN) flags |= Qt::WindowMinimizeButtonHint;
    if (style & MAX) flags |= Qt::WindowMaximizeButtonHint;
    // Frameless only when none of TITLE, BORDER and RESIZE is set.
    if (!(style & (TITLE | BORDER | RESIZE))) flags |= Qt::FramelessWindowHint;
    shell->setWindowFlags(flags);
    // SYSTEM_MODAL is treated the same as APPLICATION_MODAL.
    if (style & (APPLICATION_MODAL | SYSTEM_MODAL))
        shell->setWindowModality(Qt::ApplicationModal);
    else if (style & PRIMARY_MODAL)
        shell->setWindowModality(Qt::WindowModal);
    else
        shell->setWindowModality(Qt::NonModal);
}

}  // namespace vntrinc::Style
