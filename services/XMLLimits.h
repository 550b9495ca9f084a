#pragma once
// Limits that outside XML text is held to before TinyXML sees it. TinyXML's parser recurses once per nested element
// with no bound, and checks each new attribute against all earlier ones of its element: unchecked, a deep text
// overflows the stack of whatever thread parses it, and an element with very many attributes takes minutes.

#include <cstddef>

// A real document is about 9 KB.
constexpr size_t kMaxXMLTextBytes = 64u * 1024u;
// A real document nests four elements deep; this leaves a host's smallest thread stack almost untouched.
constexpr int kMaxXMLDepth = 16;
// A real element has at most two attributes.
constexpr int kMaxXMLAttributes = 32;

// Follows TinyXML's own grammar over text (declarations, comments, CDATA, unknown "<!" and "<?" constructs,
// elements with quoted and unquoted attribute values, end tags, text) without recursion, up to where TinyXML itself
// would stop reading. False as soon as an element would nest deeper than maxDepth (an element counts while its start
// tag is read, so an empty element at maxDepth + 1 is refused too) or carry more than maxAttributes attributes.
// Work and memory are linear in length. The outcome matches TinyXML's only where the text reads the same under both:
// the tests compare the two.
bool XMLWithinParserLimits(const char* text, size_t length, int maxDepth, int maxAttributes);
