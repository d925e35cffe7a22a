/*
 * Finds where a decimal number ends by walking a pointer over the text, then lets strtof convert a
 * copy of just that span.
 */
#include "rate.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace noisyline {

static const char *SkipDigits(const char *p)
{
	while (std::isdigit(static_cast<unsigned char>(*p)))
		p++;
	return p;
}

bool ScanRate(const char *text, float *rate)
{
	const char *start = text;
	while (std::isspace(static_cast<unsigned char>(*start)))
		start++;

	const char *p = start;
	if (*p == '+' || *p == '-')
		p++;
	const char *digits = p;
	p = SkipDigits(p);
	bool whole = p != digits;
	bool fraction = false;
	if (*p == '.') {
		const char *afterPoint = p + 1;
		const char *end = SkipDigits(afterPoint);
		fraction = end != afterPoint;
		// A point counts only with a digit beside it: "5." and ".5" pass, while a lone "." leaves
		// p where it is and is refused below.
		if (whole || fraction)
			p = end;
	}
	if (!whole && !fraction)
		return false;
	if (*p == 'e' || *p == 'E') {
		const char *q = p + 1;
		if (*q == '+' || *q == '-')
			q++;
		const char *end = SkipDigits(q);
		// An exponent without digits stays behind as trailing text, so "2e+" scans as 2.
		if (end != q)
			p = end;
	}

	// strtof would also take hex, "inf" and "nan"; handing it only the
	// decimal text found above keeps those out.
	char *number = strndup(start, static_cast<std::size_t>(p - start));
	if (!number)
		return false;
	*rate = std::strtof(number, nullptr);
	std::free(number);
	return true;
}

}  // namespace noisyline
