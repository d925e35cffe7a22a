/*
 * Splits, joins, escapes and formats strings, each function building a new one from its arguments.
 * Escape and Unescape are a pair, while Printable is for display only: it leaves backslashes
 * alone, so its output cannot be turned back.
 */
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace trials {

std::vector<std::string> Split(const std::string &text, char separator)
{
	std::vector<std::string> words;
	std::size_t start = 0;
	for (;;) {
		// "a,,b" gives "a", "" and "b"; an empty text gives one empty word.
		std::size_t at = text.find(separator, start);
		words.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
		if (at == std::string::npos)
			return words;
		start = at + 1;
	}
}

std::vector<std::string> SplitList(const std::string &text)
{
	// Split alone would make one empty item of an empty text.
	return text.empty() ? std::vector<std::string>{} : Split(text, ',');
}

std::string Printable(const std::string &text)
{
	std::string shown;
	// Unsigned, so that a byte above 127 prints as two hex digits and not as a negative number.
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
			// Stepping past the escaped character keeps an escaped backslash followed by n from
			// being read as a line feed.
			char next = word[++i];
			c = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
		}
		plain += c;
	}
	return plain;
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

// The path is inserted without going through piece, and the search goes on in word, so a {} inside
// path is not replaced. *named is never cleared here: the caller sets it to false first.
std::string FillIn(const std::string &word, const std::string &path, std::string (*piece)(const std::string &),
                   bool *named)
{
	std::string filled;
	for (std::size_t start = 0;;) {
		std::size_t at = word.find("{}", start);
		std::string text = word.substr(start, at == std::string::npos ? std::string::npos : at - start);
		filled += piece ? piece(text) : text;
		if (at == std::string::npos)
			return filled;
		filled += path;
		if (named)
			*named = true;
		start = at + 2;
	}
}

std::string Format(const char *format, ...)
{
	// The first vsnprintf only measures, but uses up its argument list; the second needs a copy.
	va_list arguments, again;
	va_start(arguments, format);
	va_copy(again, arguments);
	int n = std::vsnprintf(nullptr, 0, format, arguments);
	va_end(arguments);
	// A failed measurement (n below 0) gives an empty string.
	std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
	std::vsnprintf(text.data(), text.size() + 1, format, again);
	va_end(again);
	return text;
}

}  // namespace trials
