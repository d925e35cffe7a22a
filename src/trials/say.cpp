#include "say.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trials {

static void (*cleanupHook)() = nullptr;

std::string Printable(const std::string &text)
{
	std::string shown;
	for (unsigned char c : text) {
		if (c >= ' ' && c <= '~') {
			shown += static_cast<char>(c);
		} else {
			char escape[5];
			std::snprintf(escape, sizeof escape, "\\x%02x", c);
			shown += escape;
		}
	}
	return shown;
}

std::string Escape(const std::string &word)
{
	std::string escaped;
	for (char c : word) {
		switch (c) {
		case '\\': escaped += "\\\\"; break;
		case '\t': escaped += "\\t"; break;
		case '\n': escaped += "\\n"; break;
		case '\r': escaped += "\\r"; break;
		default: escaped += c;
		}
	}
	return escaped;
}

std::string Unescape(const std::string &word)
{
	std::string plain;
	for (std::size_t i = 0; i < word.size(); i++) {
		char c = word[i];
		if (c == '\\' && i + 1 < word.size() && std::strchr("\\tnr", word[i + 1])) {
			char next = word[++i];
			c = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
		}
		plain += c;
	}
	return plain;
}

std::string ErrorText(int errnum)
{
	return std::strerror(errnum);
}

std::string Join(const std::vector<std::string> &words, const std::string &separator)
{
	std::string text;
	for (std::size_t w = 0; w < words.size(); w++) {
		if (w)
			text += separator;
		text += words[w];
	}
	return text;
}

std::string Format(const char *format, ...)
{
	va_list arguments, again;
	va_start(arguments, format);
	va_copy(again, arguments);
	int n = std::vsnprintf(nullptr, 0, format, arguments);
	va_end(arguments);
	std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
	std::vsnprintf(text.data(), text.size() + 1, format, again);
	va_end(again);
	return text;
}

void OnFail(void (*cleanup)())
{
	cleanupHook = cleanup;
}

void Say(const std::string &message)
{
	std::string line = std::string(programName) + ": " + message + "\n";
	const char *p = line.data();
	std::size_t left = line.size();
	while (left > 0) {
		ssize_t n = write(STDERR_FILENO, p, left);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;  // nowhere left to say it
		p += n;
		left -= static_cast<std::size_t>(n);
	}
}

void Fail(const std::string &message, int status)
{
	if (void (*cleanup)() = cleanupHook) {
		cleanupHook = nullptr;  // a failure while cleaning up ends at once
		cleanup();
	}
	Say(message);
	std::exit(status);
}

}  // namespace trials
