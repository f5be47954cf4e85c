"""What Python sees of the module: names, constructors, argument errors."""

import pytest


def test_module_attributes(velmarin):
    public = [k for k in vars(velmarin) if not k.startswith("__")]
    assert public == ["PyCimDataset", "PyCimDatasetIter", "PyViolation", "validate_files"]
    assert velmarin.__doc__ == ""


@pytest.mark.parametrize("cls", ["PyCimDataset", "PyCimDatasetIter", "PyViolation"])
def test_classes_have_no_constructor(velmarin, cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(velmarin, cls)()


def test_text_signatures(velmarin):
    assert velmarin.validate_files.__text_signature__ == (
        "(paths, profiles=None, solved=None, common=False, quality=False, silence=None)")
    ds = velmarin.PyCimDataset
    assert ds.decode_file.__text_signature__ == "(path)"
    assert ds.get.__text_signature__ == "($self, mrid)"
    assert ds.write_xml_files.__text_signature__ == "($self, dir, profiles)"
    assert velmarin.PyViolation.__doc__ == "A single SHACL or custom validation finding."
    assert "keyword" in velmarin.PyViolation.class_.__doc__


SAMPLE = '<rdf:RDF><cim:Terminal rdf:ID="_T"/></rdf:RDF>'


@pytest.mark.parametrize("call, message", [
    (lambda v: v.validate_files("a.xml"), "argument 'paths'"),
    (lambda v: v.validate_files(["a.xml"], common=None), "argument 'common'"),
    (lambda v: v.validate_files(["a.xml"], quality=1), "argument 'quality'"),
    (lambda v: v.validate_files(["a.xml"], profiles="EQ"), "argument 'profiles'"),
    (lambda v: v.validate_files(["a.xml"], silence=[1]), "argument 'silence'"),
    (lambda v: v.validate_files(), "validate_files() missing 1 required positional argument: 'paths'"),
    (lambda v: v.validate_files([], None, None, False, False, None, 7), "takes from 1 to 6 positional arguments but 7 were given"),
    (lambda v: v.validate_files([], paths=[]), "got multiple values for argument 'paths'"),
    (lambda v: v.validate_files([], bogus=1), "got an unexpected keyword argument 'bogus'"),
    (lambda v: v.PyCimDataset.decode_file(123), "argument 'path'"),
    (lambda v: v.PyCimDataset.decode_files("a.xml"), "argument 'paths'"),
    (lambda v: v.PyCimDataset.decode_str(b"x"), "argument 'content'"),
    (lambda v: v.PyCimDataset.decode_str(SAMPLE).get(5), "argument 'mrid'"),
    (lambda v: v.PyCimDataset.decode_str(SAMPLE).count_type(None), "argument 'type_name'"),
    (lambda v: v.PyCimDataset.decode_str(SAMPLE).merge([]), "argument 'other'"),
    (lambda v: 5 in v.PyCimDataset.decode_str(SAMPLE), "argument 'mrid'"),
    (lambda v: v.PyCimDataset.decode_str(SAMPLE)[5], "argument 'mrid'"),
    (lambda v: v.PyCimDataset.decode_str(SAMPLE).mrids(1), "takes 1 positional argument but 2 were given"),
])
def test_argument_errors(velmarin, call, message):
    with pytest.raises(TypeError) as e:
        call(velmarin)
    assert message in str(e.value)


def test_pathlib_paths_are_refused(velmarin, tmp_path):
    with pytest.raises(TypeError, match="argument 'path'"):
        velmarin.PyCimDataset.decode_file(tmp_path / "x.xml")


def test_decoder_errors_are_runtime_errors(velmarin, tmp_path):
    with pytest.raises(RuntimeError, match=r"^No such file or directory \(os error 2\)$"):
        velmarin.PyCimDataset.decode_file(str(tmp_path / "missing.xml"))
    with pytest.raises(RuntimeError, match=r"^Is a directory \(os error 21\)$"):
        velmarin.PyCimDataset.decode_file(str(tmp_path))
    with pytest.raises(RuntimeError, match="^ill-formed document: expected `</b>`, but `</a>` was found$"):
        velmarin.PyCimDataset.decode_str("<a><b></a>")
    bad = tmp_path / "bad.xml"
    bad.write_bytes(b"<rdf:RDF>\xff</rdf:RDF>")
    with pytest.raises(RuntimeError, match="stream did not contain valid UTF-8"):
        velmarin.PyCimDataset.decode_files([str(bad)])


@pytest.mark.parametrize("content, expected", [
    (b"", None),
    (b"\xef\xbb\xbf", None),
    (b'<rdf:RDF><cim:Terminal rdf:ID="_T"><cim:IdentifiedObject.name>x',
     "syntax error: element `cim:IdentifiedObject.name` not closed: end of input reached"),
    (b'<rdf:RDF><cim:Terminal rdf:ID="_T"', "syntax error: tag not closed: `>` not found before end of input"),
    (b"<rdf:RDF><!-- open", "syntax error: comment not closed: `-->` not found before end of input"),
    (b'<rdf:RDF><cim:Terminal rdf:ID="_T"><cim:IdentifiedObject.name>&nbsp;</cim:IdentifiedObject.name>',
     "at 1..5: unrecognized entity `nbsp`"),
])
def test_bad_and_partial_files(velmarin, tmp_path, content, expected):
    path = tmp_path / "f.xml"
    path.write_bytes(content)
    if expected is None:
        assert len(velmarin.PyCimDataset.decode_file(str(path))) == 0
    else:
        with pytest.raises(RuntimeError) as e:
            velmarin.PyCimDataset.decode_file(str(path))
        assert str(e.value) == expected


@pytest.mark.parametrize("call", [
    lambda v, whole, cut: v.PyCimDataset.decode_file(cut),
    lambda v, whole, cut: v.PyCimDataset.decode_files([whole, cut]),
    lambda v, whole, cut: v.validate_files([cut]),
    lambda v, whole, cut: v.validate_files([whole, cut]),
], ids=["decode_file", "decode_files", "validate_files-one", "validate_files-two"])
def test_a_file_cut_between_elements_is_an_error(velmarin, tmp_path, call):
    # As an interrupted copy leaves it: whole objects, the root never closed.
    from test_validate_files import document
    text = document("a", ["http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"],
                    '<cim:Terminal rdf:ID="_T1"/><cim:Terminal rdf:ID="_T2"/>')
    whole, cut = tmp_path / "whole.xml", tmp_path / "cut.xml"
    whole.write_text(text)
    cut.write_text(text[:text.index('<cim:Terminal rdf:ID="_T2"/>')])
    call(velmarin, str(whole), str(whole))  # the whole file reads
    with pytest.raises(RuntimeError) as e:
        call(velmarin, str(whole), str(cut))
    assert str(e.value) == "syntax error: element `rdf:RDF` not closed: end of input reached"
