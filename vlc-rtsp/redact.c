#include "redact.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* End of the authority part ("user:pw@host:port") that starts at p. */
static const char *authority_end(const char *p)
{
    while (*p != '\0' && strchr("/?#", *p) == NULL && !isspace((unsigned char)*p) &&
           strchr("\"'<>", *p) == NULL)
        p++;
    return p;
}

/* The last '@' in [begin, end), or NULL: a password may itself contain '@' when unescaped. */
static char *last_at(char *begin, const char *end)
{
    char *at = NULL;
    for (char *p = begin; p < end; p++)
        if (*p == '@')
            at = p;
    return at;
}

char *quillmera_strip_userinfo(const char *location)
{
    char *copy = strdup(location);
    if (copy == NULL)
        return NULL;
    char *at = last_at(copy, authority_end(copy));
    if (at != NULL)
        memmove(copy, at + 1, strlen(at + 1) + 1);
    return copy;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)tolower((unsigned char)c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

char *quillmera_password(const char *location)
{
    const char *end = authority_end(location);
    const char *at = NULL;
    for (const char *p = location; p < end; p++)
        if (*p == '@')
            at = p;
    if (at == NULL)
        return NULL;
    const char *colon = memchr(location, ':', (size_t)(at - location));
    if (colon == NULL || colon + 1 == at)
        return NULL;
    size_t len = (size_t)(at - colon - 1);
    char *out = malloc(len + 1);
    if (out == NULL)
        return NULL;
    size_t n = 0;
    for (const char *p = colon + 1; p < at; p++) {
        int hi, lo;
        if (*p == '%' && p + 2 < at && (hi = hex_value(p[1])) >= 0 && (lo = hex_value(p[2])) >= 0) {
            out[n++] = (char)(hi * 16 + lo);
            p += 2;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return out;
}

static void strip_url_userinfo(char *text)
{
    for (char *p = strstr(text, "://"); p != NULL; p = strstr(p, "://")) {
        p += 3;
        char *at = last_at(p, authority_end(p));
        if (at != NULL)
            memmove(p, at + 1, strlen(at + 1) + 1);
    }
}

static void strip_authorization(char *text)
{
    static const char header[] = "authorization:";
    for (char *p = text; *p != '\0'; p++) {
        if (strncasecmp(p, header, sizeof(header) - 1) != 0)
            continue;
        char *value = p + sizeof(header) - 1;
        char *eol = value + strcspn(value, "\r\n");
        memmove(value, eol, strlen(eol) + 1);
        p = value - 1;
    }
}

static void strip_secret(char *text, const char *secret)
{
    /* The mark is a character the secret lacks, so no mark can be part of a new occurrence. */
    const char *marks = "*#~x";
    while (marks[1] != '\0' && strchr(secret, *marks) != NULL)
        marks++;
    size_t len = strlen(secret);
    size_t mark = len < 3 ? len : 3;
    for (char *p = strstr(text, secret); p != NULL; p = strstr(p, secret)) {
        memset(p, *marks, mark);
        memmove(p + mark, p + len, strlen(p + len) + 1);
        p += mark;
    }
}

void quillmera_redact(char *text, const char *secret)
{
    strip_url_userinfo(text);
    strip_authorization(text);
    if (secret != NULL && secret[0] != '\0')
        strip_secret(text, secret);
}
