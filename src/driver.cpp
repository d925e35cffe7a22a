/*
 * Scans an error rate from text and relays one stdio stream to another in blocks, damaging each
 * block on the way. RelayBlocks has ErrorizePacket change its buffer in place, reports the count,
 * then writes that same buffer. Generator state carries over between blocks, so identical input
 * and seed give identical damage only if the draws continue in order.
 */
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "injector.h"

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
	// A point needs a digit on at least one side: "5." and ".5" pass, "." alone fails.
	if (*p == '.') {
		const char *afterPoint = p + 1;
		const char *end = SkipDigits(afterPoint);
		fraction = end != afterPoint;
		if (whole || fraction)
			p = end;
	}
	if (!whole && !fraction)
		return false;
	if (*p == 'e' || *p == 'E') {
		const char *q = p + 1;
		if (*q == '+' || *q == '-')
			q++;
		// An exponent without digits is left out, so "2e+x" scans as 2.
		const char *end = SkipDigits(q);
		if (end != q)
			p = end;
	}

	// strtof would also take hex, "inf" and "nan"; handing it only the
	// decimal text found above keeps those out.
	std::string number(start, p);
	*rate = std::strtof(number.c_str(), nullptr);
	return true;
}

RelayErrors RelayBlocks(FILE *in, FILE *out, FILE *err, const char *name,
                        float bitErrorRate)
{
	RelayErrors errors = {0, 0};
	unsigned char messageData[blockSize];

	for (;;) {
		errno = 0;
		int bytesRead = static_cast<int>(std::fread(messageData, 1, blockSize, in));
		bool readFailed = std::ferror(in) != 0;
		// A failing fread may still deliver bytes, so the error is only noted here and those bytes
		// are relayed first.
		if (readFailed)
			errors.readErrno = errno ? errno : EIO;
		if (bytesRead <= 0)
			break;

		int bitsChanged = ErrorizePacket(messageData, bytesRead, bitErrorRate);
		std::fprintf(err, "%s: %d out of %d bits changed\n", name, bitsChanged,
		             bytesRead * 8);

		errno = 0;
		int bytesSent = static_cast<int>(std::fwrite(messageData, 1, bytesRead, out));
		// Only the first write error is kept. EIO stands in for a zero errno, since 0 means no
		// failure.
		if ((bytesSent != bytesRead || std::ferror(out)) && errors.writeErrno == 0)
			errors.writeErrno = errno ? errno : EIO;
		if (bytesSent != bytesRead)
			std::fprintf(err, "%s: warning, fwrite only sent %d of %d bytes\n",
			             name, bytesSent, bytesRead);

		if (readFailed)
			break;
	}
	return errors;
}

}  // namespace noisyline
