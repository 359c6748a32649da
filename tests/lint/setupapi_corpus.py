"""The tricky scripts on which vnlint's reading must match SetupAPI's: quotes, doubled quotes, comments,
continuation lines, [Strings] and %% substitution, directory IDs, localized string sections, repeated
sections, UTF-16 text and its best fit in code page 1252, code page 1252 and UTF-8 text, keyless lines, and
files SetupAPI refuses. Written by this script (some are not plain text).

Usage: setupapi_corpus.py OUT   writes OUT/<name>.inf and OUT/windows.json

WINDOWS lists the cases where Wine's SetupAPI (the one CI runs) reads differently from Windows: for
each, the reading Windows gives, which vnlint follows; the comparison checks vnlint against it instead
of against Wine."""
import json
import os
import sys

HEADER = b'[Version]\r\nSignature="$Windows NT$"\r\n'
STRINGS = (b'[Strings]\nfoo=aaa\nbar=bbb\nloop=%loop2%\nloop2=%loop%\nper%%cent=abcd\nper=1\ncent=2\n'
           b'mydrive="C:\\"\nquoted=" spaced "\n')


def test_section(body):
    return HEADER + b"[Test]\n" + body


# Lines of a [Test] section, as SetupAPI's own tests give them.
LINES = {
    "key_value": b"ab=cd",
    "key_fields": b"ab=cd,ef,gh,ij",
    "keyless_one_field": b"ab",
    "keyless_fields": b"ab,cd",
    "keyless_equals_later": b"ab,cd=ef",
    "empty_key": b"=abcd,ef",
    "continued_key": b"ba\\\ncd=ef",
    "continued_blanks": b"ab  \\  \ncd=ef",
    "continued_keyless": b"ab\\\ncd,ef",
    "continued_comment": b"ab  \\ ;cc\ncd=ef",
    "continued_twice": b"ab \\ \\ \ncd=ef",
    "backslash_inside": b"ba \\ dc=xx",
    "double_backslash_end": b"ba \\\\ \nc=d",
    "double_backslash_inside": b"a=b\\\\c",
    "backslash_at_end_of_file": b"ab=cd \\ ",
    "continued_value": b"ba=c \\ \n \\ \n a",
    "continued_then_text": b"ba=c \\ \n \\ a",
    "leading_backslash": b"  \\ a= \\ b",
    "quoted_key": b'Ab"Cd"=Ef',
    "quote_to_line_end": b'Ab"Cd=Ef"',
    "tripled_quotes": b'ab"""cd,ef=gh"',
    "doubled_quotes_key": b'ab""cd=ef',
    "doubled_quotes_fields": b'ab""cd=ef,gh',
    "doubled_quotes_value": b'ab=cd""ef',
    "quoted_comma": b'ab=cd",ef',
    "quoted_comma_closed": b'ab=cd","ef',
    "quoted_backslash_end": b'ab=cd",ef\\\nab',
    "single_quotes": b"HKLM,A,B,'C',D",
    "blanks": b" a b = c , d \n",
    "quoted_blank": b' a b = c ," d" \n',
    "carriage_returns": b" a b\r = c\r\n",
    "empty_fields": b"a=b,,,c,,,d",
    "quoted_empty_fields": b'a=b,"",c," ",d',
    "empty_key_fields": b"=,,b",
    "comma_first": b",=,,b",
    "empty_value": b"a=\n",
    "equals_only": b"=",
    "end_of_file_mark": b"ab=c\x1ad",
    "end_of_file_mark_key": b"ab\x1a=cd",
    "zero_in_value": b"abcd=ef\x00gh",
    "comment_after_value": b"ab=cd ; a comment\nef=gh;another",
    "comment_line": b"; only a comment\nab=cd",
    "path_then_line": b"a.dll=C:\\App\\\nb.dll=C:\\Other",
    "section_swallowed": b"a.dll=C:\\App\\\n[Next]\nb=c",
    "rencopy_trap": b"Files=rencpy\nMore=rencopy",
    "tabs": b"\tkey\t=\tvalue\t,\tsecond\t",
    "nbsp_cp1252": b"k\xa0=\xa0v\xa0w\xa0",
}

STRING_LINES = {
    "strings_key_and_value": b"%foo%=%bar%\n",
    "strings_concatenated": b"%foo%xx=%bar%yy\n",
    "strings_percent": b"%% %foo%=%bar%\n",
    "strings_quoted_name": b'%f"o"o%=ccc\n',
    "strings_comment_inside": b"abc=%bar;bla%\n",
    "strings_no_recursion": b"loop=%loop%\n",
    "strings_percent_pair": b"%per%%cent%=100\n",
    "strings_unknown": b"a=%nothere%,%FOO%,%Foo%x\n",
    "strings_unfinished": b"a=50%,%foo\n",
    "strings_quoted_value": b"a=%mydrive%,x%quoted%x\n",
    "strings_user_dirid": b"a=%49000%\\Bin\n",
}

# SetupAPI's directory IDs that a clean 64-bit Windows 10 fixes, and the folders it gives a 32-bit process
# for them (what "vnlint --dump" reads by default). Wine gives the same folders in other case ("C:\windows").
DIRECTORY_IDS = {
    10: "C:\\Windows", 11: "C:\\Windows\\system32", 12: "C:\\Windows\\system32\\drivers", 17: "C:\\Windows\\INF",
    18: "C:\\Windows\\Help", 20: "C:\\Windows\\Fonts", 21: "C:\\Windows\\system32\\viewers",
    23: "C:\\Windows\\system32\\spool\\drivers\\color", 24: "C:\\", 25: "C:\\Windows", 30: "C:\\",
    50: "C:\\Windows\\System", 51: "C:\\Windows\\system32\\spool", 52: "C:\\Windows\\system32\\spool\\drivers",
    54: "C:\\", 16404: "C:\\Windows\\Fonts", 16406: "C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
    16407: "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    16408: "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
    16409: "C:\\Users\\Public\\Desktop", 16419: "C:\\ProgramData", 16420: "C:\\Windows",
    16421: "C:\\Windows\\system32", 16422: "C:\\Program Files (x86)", 16425: "C:\\Windows\\SysWOW64",
    16426: "C:\\Program Files (x86)", 16427: "C:\\Program Files (x86)\\Common Files",
    16428: "C:\\Program Files (x86)\\Common Files", 16429: "C:\\ProgramData\\Microsoft\\Windows\\Templates",
    16430: "C:\\Users\\Public\\Documents",
    16431: "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools",
    16437: "C:\\Users\\Public\\Music", 16438: "C:\\Users\\Public\\Pictures", 16439: "C:\\Users\\Public\\Videos",
    16440: "C:\\Windows\\Resources",
}
# How a field names one: padded, signed, with a blank; a drive's root takes the backslash after it; an
# ID nobody sets and a number SetupAPI does not read stay as written.
DIRECTORY_ID_FORMS = {
    "%010%": "C:\\Windows", "%+10%": "C:\\Windows", "% 10%": "C:\\Windows", "%24%\\Temp": "C:\\Temp",
    "x%16422%\\y": "xC:\\Program Files (x86)\\y", "%-1%": "", "%49000%": "%49000%", "%0x0a%": "%0x0a%",
}


def directory_ids():
    fields = [(f"k{number}", f"%{number}%", folder) for number, folder in DIRECTORY_IDS.items()]
    fields += [(f"form{i}", written, read) for i, (written, read) in enumerate(DIRECTORY_ID_FORMS.items())]
    body = "".join(f"{key}={written}\n" for key, written, _ in fields).encode()
    reading = {"sections": [{"name": "Version", "lines": [["Signature", "$Windows NT$"]]},
                            {"name": "Test", "lines": [[key, read] for key, _, read in fields]}]}
    return test_section(body), reading


# Characters a UTF-16 field holds as text: all of the Basic Multilingual Plane but the line's own syntax,
# blanks and surrogates. Those code page 1252 lacks read as their best fit or '?'.
def every_character():
    syntax = {ord(c) for c in ';,"%=[]\\'} | {0x1A, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
                                             0xFEFF}
    blanks = set(range(0x21)) | set(range(0x2000, 0x200B)) | set(range(0xD800, 0xE000))
    chars = [chr(c) for c in range(0x10000) if c not in syntax | blanks]
    lines = [f"c{ord(chars[i]):04X}=" + "".join(chars[i:i + 64]) for i in range(0, len(chars), 64)]
    text = "\ufeff" + HEADER.decode() + "[T]\r\n" + "\r\n".join(lines) + "\r\n"
    return text.encode("utf-16-le")

FILES = {
    "repeated_sections": HEADER + b"[Files]\na=1\n[Other]\nx=y\n[FILES]\nb=2\n[files]\nc=3\n",
    "section_name_blanks": HEADER + b" [  Test Section  ] dummy\r\nk=v\n",
    "section_name_specials": HEADER + b"[Test[S]ection]\r\nk=v\n[Test;Section]\nk=w\n[Test\"Section]\nq=1\n",
    "empty_section_name": HEADER + b"[]\r\nk=v\n",
    "empty_sections": HEADER + b"[A]\n[B]\n; nothing\n[C]\nk=v\n",
    "strings_repeated": HEADER + b"[T]\nk=%a%,%b%\n[Strings]\na=first\n[Strings]\na=second\nb=bee\n",
    "strings_case": HEADER + b"[T]\nk=%APPNAME%\n[strings]\nappname=\"My App\"\n",
    "version_lower_case": b"[version]\nsignature=$chicago$\n[T]\na=b\n",
    "version_twice": b"[Version]\nabc=def\n[Version]\nSignature=$chicago$\n[T]\na=b\n",
    "signature_with_fields": b"[Version]\nSignature=$chicago$,abcd\n",
    "signature_windows95": b"[Version]\nSignature=\"$WINDOWS 95$\"\n",
    "comment_lines_first": b";aa\n;bb\n" + HEADER + b"[T]\na=b\n",
    "garbage_with_strings": b"garbage1\ngarbage2\n[Strings]\n" + HEADER,
    "garbage_after_comment_with_strings": b";comment\ngarbage1\n[Strings]\n" + HEADER,
    "cp1252_text": HEADER + b"[T]\nname=Caf\xe9 \x80 \x93quoted\x94,\x9f\xff\n[Caf\xe9]\nk=\xe9\n",
    "cp1252_undefined_bytes": HEADER + b"[T]\nk=\x81\x8d\x8f\x90\x9d\n",
    "cp1252_case_folding": HEADER + b"[\xc9t\xe9]\na=1\n[\xe9T\xc9]\nb=2\n[T]\nk=%\xc9X%\n[Strings]\n\xe9x=folded\n",
    "utf16_with_bom": "\ufeff[Version]\r\nSignature=\"$Windows NT$\"\r\n[Install_NT]\r\nFiles=rencopy\r\n"
                      "[Files]\r\nCaf\u00e9.txt=C:\\Caf\u00e9\\\u20ac\r\n".encode("utf-16-le"),
    "utf16_strings": "\ufeff[Version]\nSignature=$Chicago$\n[T]\nk=%name%\n[Strings]\nname=\"\u00c9t\u00e9\"\n"
                     .encode("utf-16-le"),
    # A [Strings] key before a directory ID; a [Strings] value is not substituted again.
    "strings_digits_before_dirid": HEADER + b"[T]\na=%24%,%024%\n[Strings]\n24=ten\n",
    "strings_value_with_dirid": HEADER + b"[T]\na=%dir%\n[Strings]\ndir=%24%x\n",
    "utf16_best_fit": "\ufeff[Version]\nSignature=$Chicago$\n[T]\n\u0141\u00f3d\u017a=\u041c\u0438\u0440,\u221e\u2212"
                      "\uff21\n".encode("utf-16-le"),
    "utf16_every_character": every_character(),
    # A character beyond the plane (a surrogate pair) and lone surrogates.
    "utf16_surrogates": "\ufeff[Version]\nSignature=$Chicago$\n[T]\nk=a\U0001F600b,\ud800x,y\udc00\n"
                        .encode("utf-16-le", "surrogatepass"),
    "utf8_text": HEADER + "[T]\nk=Caf\u00e9,\u0141\u00f3d\u017a\n".encode(),
    "utf8_bom_with_strings": b"\xef\xbb\xbf" + HEADER + "[T]\nk=Caf\u00e9,%n%\n[Strings]\nn=\u00c9t\u00e9\n".encode(),
    # SetupAPI reads them all; the reading of a thread whose language has no section of its own.
    "strings_localized": HEADER + b"[T]\nk=%a%,%b%\n[Strings]\na=base\nb=only\n[Strings.0407]\na=deutsch\n"
                         b"[Strings.07]\nb=primary\n[Strings.040C]\na=fran\xe7ais\n",
    "crlf_and_lf": HEADER + b"[T]\r\na=1\nb=2\r\n\r\nc=3",
    "no_final_newline": HEADER + b"[T]\na=b,c",
    "long_field": HEADER + b"[T]\nk=" + b"x" * 600 + b"\n",
    "long_section_name_ok": HEADER + b"[" + b"s" * 255 + b"]\nk=v\n",
}

REFUSED = {
    "refused_empty_lines": b"\r\n",
    "refused_no_version_garbage": b"abcd\r\n",
    "refused_version_only": b"[Version]\r\n",
    "refused_empty_signature": b"[Version]\nSignature=",
    "refused_wrong_signature": b"[Version]\nSignature=foo",
    "refused_substituted_signature": b"[Version]\nSignature=%sig%\n[Strings]\nsig=$Chicago$\n",
    "refused_unfinished_section": HEADER + b"[ab\r\n",
    "refused_section_end_of_file_mark": HEADER + b"\n\n[ab\x1a]\n",
    "refused_section_name_too_long": HEADER + b"[" + b"s" * 256 + b"]\r\n",
    "refused_garbage_first": b"abc\r\n" + HEADER,
    "refused_garbage_after_comments": b";\n;\nabc\r\n" + HEADER,
    "refused_garbage_before_section": b"garbage1\ngarbage2\n[abc]\n" + HEADER,
    "refused_blank_then_garbage": b" \t\ngarbage1\ngarbage2\n" + HEADER + b"[abc]\n",
    "refused_utf8_bom": b"\xef\xbb\xbf" + HEADER + b"[T]\nk=v\n",
}

# What Windows gives where Wine differs: Wine reads a UTF-8 byte-order mark as UTF-8 (Windows reads the
# three bytes as code page 1252 text before the first section), guesses that a file with a zero byte is
# UTF-16 (Windows reads it as code page 1252, the zero as a blank), cuts a field's text at 511
# characters (Windows 10 keeps up to 4096), and reports text without any section as a missing section
# name (Windows: the wrong style). The Windows readings are those SetupAPI's own tests record. Wine names
# the system's folders in other case (DIRECTORY_IDS), and reads a UTF-8 file with a byte-order mark as
# UTF-8 where Windows reads code page 1252 (the mark is text before the first section, which a [Strings]
# section lets pass).
WINDOWS = {
    "refused_utf8_bom": {"error": 0xE0000000, "line": 1},
    "refused_no_version_garbage": {"error": 0xE0000100, "line": 0},
    "zero_in_value": {"sections": [
        {"name": "Version", "lines": [["Signature", "$Windows NT$"]]},
        {"name": "Test", "lines": [["abcd", "ef gh"]]}]},
    "long_field": {"sections": [
        {"name": "Version", "lines": [["Signature", "$Windows NT$"]]},
        {"name": "T", "lines": [["k", "x" * 600]]}]},
    "utf8_bom_with_strings": {"sections": [
        {"name": "Version", "lines": [["Signature", "$Windows NT$"]]},
        {"name": "T", "lines": [["k", "Caf\u00c3\u00a9", "\u00c3\u2030t\u00c3\u00a9"]]},
        {"name": "Strings", "lines": [["n", "\u00c3\u2030t\u00c3\u00a9"]]}]},
    "directory_ids": directory_ids()[1],
}


def cases():
    out = {}
    for name, body in LINES.items():
        out[name] = test_section(body)
    for name, body in STRING_LINES.items():
        out[name] = test_section(body + STRINGS)
    out.update(FILES)
    out["directory_ids"] = directory_ids()[0]
    out.update(REFUSED)
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in cases().items():
        with open(os.path.join(folder, name + ".inf"), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "windows.json"), "w") as f:
        json.dump(WINDOWS, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])
