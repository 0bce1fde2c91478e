// Draws pages of the page model with a QPainter: the one renderer of the PDF
// file, the printer and the preview, so each shows the same page.
#pragma once

#include <QPainter>
#include <QRectF>

#include "reportengine/pagemodel.h"

namespace lumen::report {

// `pixelsPerMicron`: the device's resolution over 25,400. Only what meets
// `visible` (device pixels; an empty rectangle: all) is drawn.
void RenderPage(QPainter& painter, const TReportPage& page, double pixelsPerMicron,
                const QRectF& visible = {});

}  // namespace lumen::report
