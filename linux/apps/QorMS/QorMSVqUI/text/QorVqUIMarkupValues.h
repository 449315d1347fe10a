// QorVqUIMarkupValues: the attributes QorVqUIMarkupWriter keeps on the
// elements it writes, each value checked against a fixed form (a colour, an
// alignment, a bounded number, a link the link policy opens, a built-in image)
// and written back escaped; a style attribute keeps only its colour, weight,
// slant, decoration, alignment and bounded size. GUI thread only.
#pragma once

#include <QString>

struct QorVqUIMarkupToken;

// The attributes to write on element name (as written) from the tag read, as
// " key=\"value\"" pairs; empty when none is kept. For an image without a
// built-in source, a null string: the image is not written.
[[nodiscard]] QString qorMarkupAttributes(const QString &name, const QorVqUIMarkupToken &tag);
// The span of a cell as the writer keeps it: 1 to limit.
[[nodiscard]] int qorMarkupSpan(const QString &value, int limit);
