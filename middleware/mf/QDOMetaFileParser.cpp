// The parse entry point and the two document walks: a field template into the template cache, a metafile
// into a FIELDLIST matched against that cache.
//
// The XML library runs without validation, namespaces or schemas. A document type declaration is refused
// and no external DTD or entity is ever loaded: the metafile comes from any client of the mount, and
// neither may it make the daemon read other files nor expand entities without bound.
#include "QDOMetaFileParser.h"
#include "QDOMetaString.h"
#include "mf_template_state.h"
#include "mw_logging.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace xercesc;

namespace {

constexpr size_t kReporterTextMax = 399;   // longest error text the reporter keeps
constexpr size_t kDomExceptionTextMax = 2047;
const XMLCh kFieldsTag[] = u"fields";

// The XML text of a buffer parse is named by this id in the library's own messages.
const char kBufferId[] = "fakeuid";

// Thrown when a document carries a document type declaration.
struct DoctypeRefused {};

// The DOM parser with document type declarations refused.
class MetaDOMParser : public XercesDOMParser {
public:
    void doctypeDecl(const DTDElementDecl &, const XMLCh *const, const XMLCh *const, const bool,
                     const bool) override
    {
        throw DoctypeRefused();
    }
};

// A text of the XML library as a std::string in the local code set, for messages only.
std::string transcoded(const XMLCh *text)
{
    char *local = XMLString::transcode(text);
    std::string result = local != nullptr ? local : "";
    XMLString::release(&local);
    return result;
}

void msg_no_memory(int line)
{
    MW_MSG(WVX_LEVEL_ERROR, 4000, "Memory allocation error at line: %d", WVX_INT, line);
}

void msg_convert(int line, const char *name)
{
    MW_MSG(WVX_LEVEL_ERROR, 4001, "Convert to UTF error at line: %d for name: %s", WVX_INT, line, WVX_STRING,
           name);
}

// Finds the single "fields" element; result 0 with *fields set, or 32 after its message.
int find_fields_element(DOMDocument *xmlDoc, DOMElement **fields)
{
    DOMNodeList *found = xmlDoc->getElementsByTagName(kFieldsTag);
    XMLSize_t count = found != nullptr ? found->getLength() : 0;
    if (count == 0) {
        MW_MSG(WVX_LEVEL_ERROR, 4005, "Tag name for field name %s does not exist in schema file at line %d ",
               WVX_STRING, "fields", WVX_INT, __LINE__);
        return MF_PARSE_FIELDS_ELEMENT;
    }
    if (count > 1) {
        MW_MSG(WVX_LEVEL_ERROR, 4006, "Should only allow one 'fields' tag in the schema file at line %d ",
               WVX_INT, __LINE__);
        return MF_PARSE_FIELDS_ELEMENT;
    }
    DOMNode *node = found->item(0);
    *fields = node->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement *>(node) : nullptr;
    return 0;
}

// Stores a copy of value into the template attribute of that name; other attribute names are ignored.
bool store_template_attr(FIELD *field, const char *attr, const char *value)
{
    char **slot = nullptr;
    if (strcmp(attr, "externalname") == 0)
        slot = &field->externalname;
    else if (strcmp(attr, "treatasdeleted") == 0)
        slot = &field->treatasdeleted;
    else if (strcmp(attr, "field_type") == 0)
        slot = &field->field_type;
    else if (strcmp(attr, "type") == 0)
        slot = &field->type;
    else if (strcmp(attr, "binding") == 0)
        slot = &field->binding;
    if (slot == nullptr)
        return true;
    free(*slot);
    *slot = strdup(value);
    return *slot != nullptr;
}

// A cleared record named by the element's tag, or NULL with *rc 1 or 128 after its message.
FIELD *new_named_field(DOMElement *element, int *rc)
{
    FIELD *field = static_cast<FIELD *>(calloc(1, sizeof(FIELD)));
    if (field == nullptr) {
        msg_no_memory(__LINE__);
        *rc = MF_PARSE_NO_MEMORY;
        return nullptr;
    }
    field->name = QDOMetaString::ConvertToUTF8(element->getTagName());
    if (field->name == nullptr) {
        msg_convert(__LINE__, transcoded(element->getTagName()).c_str());
        ReleaseField(field);
        *rc = MF_PARSE_CONVERT;
        return nullptr;
    }
    return field;
}

// Adds one template element to the maps of a template being loaded; 0, 1 or 128.
int ParseAttributeList(DOMElement *element, TemplateMaps &maps)
{
    int rc = 0;
    FIELD *field = new_named_field(element, &rc);
    if (field == nullptr)
        return rc;
    DOMNamedNodeMap *attrs = element->getAttributes();
    XMLSize_t count = attrs != nullptr ? attrs->getLength() : 0;
    for (XMLSize_t i = 0; i < count; i++) {
        DOMNode *attr = attrs->item(i);
        char *name = QDOMetaString::ConvertToUTF8(attr->getNodeName());
        char *value = QDOMetaString::ConvertToUTF8(attr->getNodeValue());
        if (name == nullptr || value == nullptr) {
            msg_convert(__LINE__, transcoded(attr->getNodeName()).c_str());
            rc = MF_PARSE_CONVERT;
        } else if (!store_template_attr(field, name, value)) {
            msg_no_memory(__LINE__);
            rc = MF_PARSE_NO_MEMORY;
        }
        free(name);
        free(value);
        if (rc != 0) {
            ReleaseField(field);
            return rc;
        }
    }

    try {
        auto inserted = maps.fields.emplace(field->name, field);
        if (!inserted.second) {
            ReleaseField(field); // the first field of a name counts
        } else if (field->externalname != nullptr) {
            maps.names.emplace(std::string("_USER_") + field->externalname + "_", field->name);
        }
    } catch (const std::bad_alloc &) {
        if (maps.fields.count(field->name) == 0)
            ReleaseField(field);
        msg_no_memory(__LINE__);
        rc = MF_PARSE_NO_MEMORY;
    }
    return rc;
}

// The template walk: fills new maps from the "fields" element's element children and puts them in
// place of the cached ones in one step, so a reader sees the old template or the new one, never a part.
// A document without a single "fields" element, or a walk that fails part-way, leaves the cache empty
// or partly filled.
int ParseFieldListFile(DOMDocument *xmlDoc)
{
    TemplateMaps loaded;
    DOMElement *fields = nullptr;
    int rc = find_fields_element(xmlDoc, &fields);
    for (DOMNode *child = rc == 0 && fields != nullptr ? fields->getFirstChild() : nullptr; child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        rc = ParseAttributeList(static_cast<DOMElement *>(child), loaded);
        if (rc != 0)
            break;
    }
    InstallMaps(loaded);
    PrintFieldsList();
    return rc;
}

// Matches one metafile field against the template (under the read lock) and fills its attributes;
// 0 or 1, 64.
int match_template(FIELD *field)
{
    acquireread_mrsw(&mrsw);
    int rc = 0;
    if (strncmp(field->name, "_USER_", 6) == 0) {
        auto mapped = NamesMap.find(field->name);
        if (mapped != NamesMap.end()) {
            char *internal = strdup(mapped->second.c_str());
            if (internal == nullptr) {
                rc = MF_PARSE_NO_MEMORY;
            } else {
                free(field->name);
                field->name = internal;
            }
        } else {
            // A field that has an external name must be written under it.
            auto known = FieldsMap.find(field->name);
            if (known == FieldsMap.end() || known->second->externalname != nullptr)
                rc = MF_PARSE_MISMATCH;
        }
    }
    FIELD *templ = nullptr;
    if (rc == 0) {
        auto known = FieldsMap.find(field->name);
        if (known == FieldsMap.end())
            rc = MF_PARSE_MISMATCH;
        else
            templ = known->second;
    }
    if (rc == 0 && SetFieldAttr(templ, field) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 4002, "Set field attribute error at line %d for return code: %d", WVX_INT,
               __LINE__, WVX_INT, 1);
        rc = MF_PARSE_NO_MEMORY;
    }
    if (rc == 0 && templ->treatasdeleted != nullptr && strcmp(templ->treatasdeleted, "true") == 0)
        rc = MF_PARSE_MISMATCH;
    if (rc == 0)
        PrintFieldList(templ);
    releaseread_mrsw(&mrsw);
    return rc;
}

// Adds one metafile element to the list; 0 or result bits.
int ParseMetaFieldList(DOMElement *element, FIELDLIST **fieldList)
{
    int rc = 0;
    FIELD *field = new_named_field(element, &rc);
    if (field == nullptr)
        return rc;
    DOMNode *first = element->getFirstChild();
    // An element as first child has no node value: it is not a field's text.
    field->value = first != nullptr ? QDOMetaString::ConvertToUTF8(first->getNodeValue()) : strdup("");
    if (field->value == nullptr) {
        msg_convert(__LINE__, field->name);
        ReleaseField(field);
        return first != nullptr ? MF_PARSE_CONVERT : MF_PARSE_NO_MEMORY;
    }

    rc = match_template(field);
    if (rc == MF_PARSE_MISMATCH) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "No matching field found for [%s].", WVX_STRING, field->name);
        MW_MSG(WVX_LEVEL_ERROR, 4004, "There is a mismatched field for name %s ", WVX_STRING, field->name);
    }
    if (rc == 0) {
        if (InsertToFieldList(fieldList, field) != 0) {
            MW_MSG(WVX_LEVEL_ERROR, 4003, "InsertToFieldList error at line %d for return code: %d", WVX_INT,
                   __LINE__, WVX_INT, 1);
            rc = MF_PARSE_NO_MEMORY;
        } else {
            MW_MSG(WVX_LEVEL_INFO, 4018, "Current meta file fields info:");
            return 0;
        }
    }
    ReleaseField(field);
    return rc;
}

// The metafile walk: every element child of "fields" is tried; the results are combined.
int ParseMetaDocument(DOMDocument *xmlDoc, FIELDLIST **fieldList)
{
    DOMElement *fields = nullptr;
    int rc = find_fields_element(xmlDoc, &fields);
    if (rc != 0 || fields == nullptr)
        return rc;
    char *tag = QDOMetaString::ConvertToUTF8(fields->getTagName());
    if (tag == nullptr) {
        msg_convert(__LINE__, "fields");
        return MF_PARSE_CONVERT;
    }
    free(tag);
    for (DOMNode *child = fields->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE)
            rc |= ParseMetaFieldList(static_cast<DOMElement *>(child), fieldList);
    }
    return rc;
}

} // namespace

// Records the parser's errors and fatal errors; only the last one's text is kept.
class QDOMetaFileParserErrReporter : public ErrorHandler {
public:
    ~QDOMetaFileParserErrReporter() override = default;
    void warning(const SAXParseException &) override {}
    void error(const SAXParseException &exc) override { record("Error message", exc); }
    void fatalError(const SAXParseException &exc) override { record("Fatal Error message", exc); }
    void resetErrors() override { bErrors = false; }
    bool getErrors() const { return bErrors; }
    std::string getErrorMessage() const { return strMessage; }

private:
    void record(const char *kind, const SAXParseException &exc)
    {
        bErrors = true;
        char *text = QDOMetaString::ConvertToUTF8(exc.getMessage());
        if (text == nullptr)
            return;
        char line[kReporterTextMax + 1];
        snprintf(line, sizeof line, "%s:  %s,  at Line:  %d, at Column:  %d\n", kind, text,
                 static_cast<int>(exc.getLineNumber()), static_cast<int>(exc.getColumnNumber()));
        free(text);
        strMessage = line;
    }

    bool bErrors = false;
    std::string strMessage;
};

int ParseFile(const char *FileName, FIELDLIST **FieldsList, int bBuildMap, int useBuffer)
{
    lin_mutexdown(&xerces_mutex);
    try {
        XMLPlatformUtils::Initialize();
    } catch (const XMLException &exc) {
        std::string text = transcoded(exc.getMessage());
        MW_MSG(WVX_LEVEL_ERROR, 4007, "Error during Xerces-c initialization: %s", WVX_STRING, text.c_str());
        lin_mutexup(&xerces_mutex);
        return MF_PARSE_INIT;
    }

    int rc = 0;
    {
        std::unique_ptr<MetaDOMParser> parser;
        std::unique_ptr<QDOMetaFileParserErrReporter> reporter;
        std::unique_ptr<MemBufInputSource> source;
        bool failed = false;
        try {
            parser = std::make_unique<MetaDOMParser>();
            reporter = std::make_unique<QDOMetaFileParserErrReporter>();
            parser->setValidationScheme(XercesDOMParser::Val_Never);
            parser->setDoNamespaces(false);
            parser->setDoSchema(false);
            parser->setLoadExternalDTD(false);
            parser->setLoadSchema(false);
            parser->setDisableDefaultEntityResolution(true);
            parser->setErrorHandler(reporter.get());
        } catch (...) {
            MW_MSG(WVX_LEVEL_ERROR, 4008, "Out of memory during parsing for file %s", WVX_STRING, FileName);
            rc = MF_PARSE_NO_MEMORY;
        }
        if (rc == 0) {
            try {
                if (useBuffer) {
                    source = std::make_unique<MemBufInputSource>(reinterpret_cast<const XMLByte *>(FileName),
                                                                 strlen(FileName), kBufferId, false);
                    parser->parse(*source);
                } else {
                    parser->parse(FileName);
                }
            } catch (const OutOfMemoryException &) {
                MW_MSG(WVX_LEVEL_ERROR, 4008, "Out of memory during parsing for file %s", WVX_STRING, FileName);
                failed = true;
            } catch (const XMLException &exc) {
                std::string text = transcoded(exc.getMessage());
                MW_MSG(WVX_LEVEL_ERROR, 4009, "An error occurs during parsing for file %s and the error message is: %s",
                       WVX_STRING, FileName, WVX_STRING, text.c_str());
                failed = true;
            } catch (const DOMException &exc) {
                XMLCh text[kDomExceptionTextMax + 1];
                if (DOMImplementation::loadDOMExceptionMsg(exc.code, text, kDomExceptionTextMax)) {
                    std::string local = transcoded(text);
                    MW_MSG(WVX_LEVEL_ERROR, 4010, "A DOM exception happens for file %s and the error message is: %s",
                           WVX_STRING, FileName, WVX_STRING, local.c_str());
                }
                failed = true;
            } catch (...) {
                MW_MSG(WVX_LEVEL_ERROR, 4011, "A SAX exception happens for file %s", WVX_STRING, FileName);
                failed = true;
            }
            if (failed) {
                rc = MF_PARSE_SYNTAX;
                if (!useBuffer)
                    PrintFileToTraceLog(FileName);
            } else if (reporter->getErrors()) {
                std::string text = reporter->getErrorMessage();
                MW_MSG(WVX_LEVEL_ERROR, 4012, "An XML parsing error happens for file %s and error message is %s",
                       WVX_STRING, FileName, WVX_STRING, text.c_str());
                if (!useBuffer)
                    PrintFileToTraceLog(FileName);
                rc = MF_PARSE_SYNTAX;
            } else {
                try {
                    DOMDocument *doc = parser->getDocument();
                    if (bBuildMap) {
                        rc = ParseFieldListFile(doc);
                    } else {
                        *FieldsList = nullptr;
                        rc = ParseMetaDocument(doc, FieldsList);
                    }
                } catch (...) {
                    MW_MSG(WVX_LEVEL_ERROR, 4008, "Out of memory during parsing for file %s", WVX_STRING, FileName);
                    rc |= MF_PARSE_NO_MEMORY;
                }
            }
        }
        // The parser owns the document; all three go before the library is terminated.
    }
    XMLPlatformUtils::Terminate();
    lin_mutexup(&xerces_mutex);
    return rc;
}

int ParseMetaBuffer(char *MetaBuffer, FIELDLIST **FieldList)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ParseMetaBuffer [%s]", WVX_STRING, MetaBuffer);
    int rc = ParseFile(MetaBuffer, FieldList, 0, 1);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Leaving ParseMetaBuffer with return code: %d", WVX_INT, rc);
    return rc;
}

int ParseMetaFile(const char *FileName, FIELDLIST **FieldList)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ParseMetaFile [%s]", WVX_STRING, FileName);
    int rc = ParseFile(FileName, FieldList, 0, 0);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Leaving ParseMetaFile with return code: %d", WVX_INT, rc);
    return rc;
}
