"""The tricky scripts on which vnlint's reading must match SetupAPI's: quotes, doubled quotes, comments,
continuation lines, [Strings] and %% substitution, repeated sections, UTF-16 and code page 1252 text,
keyless lines, and files SetupAPI refuses. Written by this script (some are not plain text).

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
# name (Windows: the wrong style). The Windows readings are those SetupAPI's own tests record.
WINDOWS = {
    "refused_utf8_bom": {"error": 0xE0000000, "line": 1},
    "refused_no_version_garbage": {"error": 0xE0000100, "line": 0},
    "zero_in_value": {"sections": [
        {"name": "Version", "lines": [["Signature", "$Windows NT$"]]},
        {"name": "Test", "lines": [["abcd", "ef gh"]]}]},
    "long_field": {"sections": [
        {"name": "Version", "lines": [["Signature", "$Windows NT$"]]},
        {"name": "T", "lines": [["k", "x" * 600]]}]},
}


def cases():
    out = {}
    for name, body in LINES.items():
        out[name] = test_section(body)
    for name, body in STRING_LINES.items():
        out[name] = test_section(body + STRINGS)
    out.update(FILES)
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
