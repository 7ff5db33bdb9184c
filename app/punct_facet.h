#pragma once

#include <locale>
#include <string>

// Number format of the console and the report: `DecimalPoint` as decimal
// point, `ThousandsSep` between groups of three digits.
template <class CharT, CharT DecimalPoint, CharT ThousandsSep>
class punct_facet : public std::numpunct<CharT> {
 protected:
  CharT do_decimal_point() const override { return DecimalPoint; }
  CharT do_thousands_sep() const override { return ThousandsSep; }
  std::string do_grouping() const override { return "\03"; }
};

// Gives `stream` the ',' decimal point and '.' thousands separator.
template <class Stream>
void ImbueBenchmarkNumberFormat(Stream& stream) {
  stream.imbue(std::locale(stream.getloc(), new punct_facet<char, ',', '.'>));
}
