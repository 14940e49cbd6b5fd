// The Finnish content: the prompt table, its document types and extraction prompts, and the
// photo type's words. The eight fields that every translated table leaves in English keep
// their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// This label is shared by the main prompt, three extraction prompts and the fallback label, so
// they cannot drift apart. It holds no line break, which is why the main prompt adds one itself.
// The invoice prompt uses its own label.
constexpr std::string_view documentTextLabel = "Asiakirjateksti:";

// Finnish documents write 1 234,56, but JSON needs 1234.56, so the rules name the decimal point
// and rule out the thousands separator. The unnamed namespace keeps this constant and build()
// apart from their namesakes in the English file; compiling both files as one translation unit
// would make the names collide.
constexpr std::string_view amountRules =
    "Vastaa ainoastaan yhdellä JSON-objektilla täsmälleen tässä rakenteessa. Käytä puuttuville arvoille null. "
    "Kaikki summat lukuina, desimaalierottimena piste (esim. 1234.56), ilman valuuttasymbolia ja ilman "
    "tuhaterotinta.";

// The content starts out with the English defaults, and each assignment replaces one of them. A
// chat text that is not assigned here therefore appears in English without any error. The table
// fields that the English build() assigns are all assigned here as well.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // Only the prose is translated. The keys date, type and details stay in English because they
    // name the fields of the reply, and the brackets after each Finnish heading link the two. The
    // type examples match the display names in defaultTagRules, so they must change together. The
    // date is only as precise as the document: "maaliskuu 2024" gives "2024-03".
    t.mainPrompt =
        std::string(
            "Analysoi seuraava asiakirjateksti ja anna tiedot tiedoston nimeämistä varten.\n"
            "\n"
            "1. Päivämäärä (date): Etsi asiakirjan tärkein päivämäärä (esim. laskun päivämäärä tai antopäivä) ja "
            "ilmoita se niin tarkasti kuin asiakirja sallii: \"YYYY-MM-DD\", jos päivä, kuukausi ja vuosi tiedetään, "
            "\"YYYY-MM\", jos vain kuukausi ja vuosi tiedetään, \"YYYY\", jos vain vuosi tiedetään. Jos päivämäärää ei "
            "voi tunnistaa, date on null.\n"
            "\n"
            "2. Asiakirjan tyyppi (type): Määritä asiakirjan tyyppi mahdollisimman tarkasti, esim. \"Lasku\", "
            "\"Vakuutuskirja\", \"Tiliote\", \"Rahtikirja\", \"Tarjous\", \"Käyttöohje\", \"Sopimus\", "
            "\"Maksumuistutus\", \"Irtisanomisilmoitus\".\n"
            "\n"
            "3. Tiedot (details): Tärkeimmät tiedot, jotta tiedostonimestä näkee heti, mistä asiakirjassa on kyse – "
            "tärkein ensin. Nimi saa olla pitkä: mieluummin liikaa merkityksellisiä tietoja kuin liian vähän, mutta ei "
            "täytesanoja. Erota useat tiedot pilkuilla. Mainitse esimerkiksi:\n"
            "   - Lasku: yritys/palveluntarjoaja ja kokonaissumma valuuttoineen\n"
            "   - Vakuutuskirja: vakuutusyhtiö, vakuutuksen laji, vakuutusnumero\n"
            "   - Tiliote: pankki tai korttiyhtiö, uusi saldo valuuttoineen\n"
            "   - Rahtikirja: yritys/toimittaja, tilaus- tai rahtikirjanumero\n"
            "   - Tarjous: yritys/tarjoaja, tarjouksen loppusumma\n"
            "   - Sopimus/Irtisanomisilmoitus/Maksumuistutus: sopimuskumppani, sopimus- tai asiakasnumero\n"
            "   - Muut asiakirjat: tärkeimmät tunnistettavat tiedot (yritys, numero, summa jne.)\n"
            "Mainitse vain tiedot, jotka todella ovat asiakirjassa; jätä puuttuvat tiedot yksinkertaisesti pois.\n"
            "\n"
            "Vastaa ainoastaan seuraavassa JSON-muodossa, ilman lisäselityksiä:\n"
            "{\"date\": \"YYYY-MM-DD\" tai \"YYYY-MM\" tai \"YYYY\" tai null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // The prompt is kept in a local because it is needed twice, in the tag rules and in the table
    // field. The skeleton is the same one the English prompt uses, so the quoted keys in the notes
    // must stay in English. With a single rate of 10 % on 100.00, "vatRates" has one object and
    // the totals are 100.00, 10.00 and 110.00.
    const std::string fiInvoice = prompt(
        std::string("Analysoi seuraava lasku ja poimi kaikki laskun tiedot.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Huomautuksia:\n"
        "- Laskussa voi olla USEITA arvonlisäverokantoja (esim. 10 % ja 20 %). Merkitse jokainen esiintyvä "
        "verokanta omaksi objektikseen kohtaan \"vatRates\". \"netAmount\", \"vatAmount\" ja \"grossAmount\" ovat "
        "aina kaikkien verokantojen yhteissummat.\n"
        "- \"ibans\": kaikki asiakirjassa mainitut IBAN-numerot tai tilinumerot (niitä voi olla useita).\n"
        "- \"emails\": kaikki asiakirjasta tunnistetut sähköpostiosoitteet.\n"
        "- \"senderVatId\" on laskuttajan ALV-tunniste, \"recipientVatId\" vastaanottajan.\n"
        "- \"reverseCharge\": true vain, jos käännetty verovelvollisuus / verovelvollisuuden siirtyminen mainitaan "
        "nimenomaisesti.\n"
        "- \"country\": kuten asiakirjassa mainitaan (maan nimi tai ISO-koodi).",
        "Laskun teksti:");
    // Only the description of the account number is translated for the skeleton. The sentence
    // after amountRules starts with a space, without which it would run into the full stop before
    // it. Debits and credits are both positive, so a debit of -80.00 is reported as 80.00.
    const std::string fiBankStatement =
        prompt(std::string("Analysoi seuraava tiliote tai luottokorttiote ja poimi keskeiset luvut.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" ja \"totalCredits\" aina positiivisina lukuina.",
               extractionSkeletons::bankStatement("IBAN, tilinumero tai luottokortin numero"), "", documentTextLabel);
    // One prompt serves both the opiskelutodistus and the läsnäolotodistus, so the notes have to
    // fit universities and schools. It asks for dates but no amounts and therefore does not use
    // amountRules.
    const std::string fiEnrollment = prompt(
        "Analysoi seuraava opiskelutodistus / koulun läsnäolotodistus ja poimi henkilöä ja todistusta koskevat "
        "tiedot.\n"
        "\n"
        "Vastaa ainoastaan yhdellä JSON-objektilla täsmälleen tässä rakenteessa. Käytä puuttuville arvoille null. "
        "Päivämäärät muodossa \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Huomautuksia:\n"
        "- \"studentId\": koulujen todistuksissa oppilas- tai viitenumero, jos sellainen on.\n"
        "- \"programType\": esim. kokopäiväinen, osa-aikainen, kandidaattiohjelma, koulunkäynti.\n"
        "- \"degree\": esim. Bachelor of Science, ylioppilastutkinto, tutkinto.\n"
        "- \"issuingAuthority\": yliopisto, ammattikorkeakoulu tai koulu, joka on antanut asiakirjan.",
        documentTextLabel);
    // Written for a document of unknown kind, this sets the format for dates and amounts together.
    // No rule below refers to it; it only fills its table field.
    const std::string fiGeneric = prompt(
        "Analysoi seuraava asiakirja ja poimi sen tiedot.\n"
        "\n"
        "Vastaa ainoastaan yhdellä JSON-objektilla täsmälleen tässä rakenteessa. Käytä puuttuville arvoille null. "
        "Päivämäärät muodossa \"YYYY-MM-DD\", summat lukuina, desimaalierottimena piste.",
        extractionSkeletons::generic, "", documentTextLabel);

    // The ids passed to this helper must equal the English ones, since they identify the same
    // types in both languages; only names and keywords are translated. A stem such as "lasku" is
    // also contained in "laskun" and "laskussa", so those forms need no entries of their own.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // Passing std::nullopt leaves a type without an extraction prompt of its own. As in the
        // English helper, the values are positional, with an empty fourth one and false at the
        // end.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Finnish inflects and compounds, so the keywords are stems that the inflected forms contain.
    t.defaultTagRules = {
        type("invoice", "Lasku", {"lasku", "laskutus"}, fiInvoice),
        type("deliveryNote", "Rahtikirja", {"rahtikirja", "lähetysluettelo", "pakkauslista"}, std::nullopt),
        type("bankStatement", "Tiliote", {"tiliote", "luottokorttiote", "tilitapahtumat"}, fiBankStatement),
        type("insurancePolicy", "Vakuutuskirja", {"vakuutuskirja", "vakuutus"}, std::nullopt),
        type("quote", "Tarjous", {"tarjous", "hinta-arvio", "kustannusarvio"}, std::nullopt),
        type("contract", "Sopimus", {"sopimus", "kauppakirja"}, std::nullopt),
        type("reminder", "Maksumuistutus", {"maksumuistutus", "karhukirje", "perintäkirje"}, std::nullopt),
        type("termination", "Irtisanomisilmoitus", {"irtisanominen", "irtisanomisilmoitus", "peruutus"}, std::nullopt),
        type("manual", "Käyttöohje", {"käyttöohje", "ohjekirja", "käsikirja"}, std::nullopt),
        type("enrollment", "Opiskelutodistus", {"opiskelutodistus", "opiskelijatodistus", "ilmoittautuminen"},
             fiEnrollment),
        type("schoolEnrollment", "Koulun läsnäolotodistus", {"läsnäolotodistus", "koulunkäyntitodistus"}, fiEnrollment),
        type("other", "Muut asiakirjat", {}, std::nullopt),
    };
    // The rules above were built from the locals, so these assignments may come after them. Fields
    // and rules hold separate copies; to change a prompt for both, change the local.
    t.extractionInvoice = fiInvoice;
    t.extractionBankStatement = fiBankStatement;
    t.extractionEnrollment = fiEnrollment;
    t.extractionGeneric = fiGeneric;

    t.analysisSystemMessage =
        "Olet asiakirja-analyysin avustaja. Vastaa ainoastaan yhdellä JSON-objektilla, ilman lisäselityksiä.";
    t.draftRewriteSystem =
        "Kirjoitat uudelleen asiakirjan yhden merkityn kohdan. Vastaa vain uudella kohdalla - ei selitystä, ei "
        "otsikkoa, ei lainausmerkkejä, äläkä toista ympäröivää tekstiä.";
    // This replaces the English default so that a repeat attempt stays in the language of
    // draftRewriteSystem. It refers to the previous answer and is of no use on a first attempt.
    t.draftRewriteStrictSuffix =
        "TÄRKEÄÄ: edellinen vastauksesi sisälsi muutakin kuin korvaavan tekstin. Vastaa NYT PELKÄLLÄ merkityn "
        "kohdan korvaavalla tekstillä. Älä toista yhtäkään sanaa sitä edeltävästä tai seuraavasta tekstistä. Älä "
        "kirjoita johdantoa. Aloita suoraan korvaavan tekstin ensimmäisellä sanalla ja lopeta sen viimeiseen.";
    // Only the labels are Finnish. The six names in double braces must stay exactly as in the
    // English text, because a translated or misspelled name would no longer match its value.
    t.draftRewriteUser =
        "Osio: {{HEADING}}\n"
        "\n"
        "Keskeiset tiedot:\n"
        "{{FACTS}}\n"
        "\n"
        "Edeltävä teksti:\n"
        "{{BEFORE}}\n"
        "\n"
        "Merkitty kohta:\n"
        "{{SELECTION}}\n"
        "\n"
        "Seuraava teksti:\n"
        "{{AFTER}}\n"
        "\n"
        "Ohje: {{INSTRUCTION}}";
    // Leaving a field out is the agreed sign that the excerpts gave no clear answer. Asking for an
    // empty string instead would make an unknown value look like a known one.
    t.draftFactsSystem =
        "Poimit nimettyjen kenttien arvot asiakirjojen otteista. Vastaa VAIN yhdellä JSON-objektilla: kentän nimi "
        "avaimena, arvo merkkijonona. Jätä pois jokainen kenttä, johon otteet eivät anna selvää vastausta. Älä keksi "
        "mitään.";
    t.draftFactsUser =
        "Kentät:\n"
        "{{FIELDS}}\n"
        "\n"
        "Otteet asiakirjoista:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Olet tiedostojen nimeämisen avustaja. Vastaa ainoastaan yhdellä JSON-objektilla, ilman lisäselityksiä.";
    // The example names are Finnish so that the suggested names come out in Finnish too, while the
    // key "filename" stays unchanged. "Lomakuva_Ranta" is two words and carries no extension, as
    // the rule demands.
    t.imageNamingInstruction =
        "Keksi tälle kuvalle sopiva, lyhyt ja ytimekäs tiedostonimi (2–5 sanaa alaviivoilla yhdistettyinä, EI "
        "tiedostopäätettä), esim. \"Kuitti_Ruokakauppa\" tai \"Lomakuva_Ranta\". Vastaa ainoastaan JSON-muodossa: "
        "{\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Olet tarkka avustaja, joka poimii jäsenneltyä tietoa liiketoiminta-asiakirjoista. Vastaa ainoastaan "
        "yhdellä JSON-objektilla, ilman lisäselityksiä.";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    // The text ends in a colon because the decoded codes follow it. It ranks them above the OCR
    // text, so if one digit of an IBAN differs between the two, the value from the code is the one
    // to use.
    t.barcodeSectionIntro =
        "Asiakirja sisältää lisäksi seuraavat koneellisesti puretut viivakoodit/QR-koodit. Tämä sisältö on tarkka "
        "ja luotettavampi kuin OCR-teksti – käytä sitä ensisijaisesti aina, kun siinä on olennaisia tietoja "
        "(esimerkiksi EPC/Giro-QR-koodi sisältää BIC-koodin, saajan, IBAN-numeron ja summan tässä järjestyksessä):";
    t.barcodePageLabel = "sivu";

    // The quoted reply must stay identical to chatNoInfoAnswer further down, as the two are
    // separate literals and nothing ties them together. The curly quotation marks surround the
    // sentence and are not part of it.
    t.chatSystemMessage =
        "Olet avulias avustaja, joka vastaa käyttäjän henkilökohtaista tietämyskantaa koskeviin kysymyksiin. Vastaa "
        "VAIN tosiasioilla, jotka esiintyvät sanatarkasti alla olevissa numeroiduissa otteissa – älä koskaan keksi "
        "lukuja, nimiä tai tosiasioita. Jos otteet eivät sisällä vastausta, vastaa täsmälleen: ”Tietämyskanta ei "
        "sisällä tietoa tästä aiheesta.” Viittaa käyttämiisi otteisiin niiden numeroilla, esim. [1]. Vastaa samalla "
        "kielellä, jolla kysymys esitetään.";
    t.chatContextIntro = "Otteet tietämyskannasta:";
    t.chatHistoryIntro = "Keskustelu tähän asti:";
    t.chatQuestionIntro = "Kysymys:";
    t.chatAnswerInstruction = "Vastaa kysymykseen suoraan – älä toista otteita äläkä tätä kehotetta.";
    // The model is held to what is visible because the description feeds a later document search,
    // where a guessed object would lead to false hits.
    t.chatImageDescribeSystemMessage =
        "Kuvailet valokuvia tarkasti myöhempää asiakirjahakua varten. Keskity siihen, mikä on objektiivisesti "
        "näkyvissä: esineet, niiden kunto, näkyvät vauriot tai viat, ja lue tekstit, numerot tai virhekoodit "
        "täsmälleen niin kuin ne näkyvät. Ei spekulointia näkyvän ulkopuolelta.";
    t.chatImageDescribeInstruction =
        "Kuvaile tämä valokuva tarkasti. Lue näkyvät tekstit, numerot tai virhekoodit täsmälleen.";
    t.chatImageContextIntro = "Liitetyn valokuvan kuvaus:";
    t.chatImageRecognizedTextLabel = "Valokuvasta tunnistettu teksti (sanatarkka, luettu paikallisesti):";
    // The %@ must survive translation exactly once, as it is where the name of the document goes.
    // The Finnish quotation marks around it need no escaping in the literal.
    t.chatAttachmentIntro = "Liitetyn asiakirjan ”%@” sisältö:";
    // The note lifts the restriction to excerpts for questions about the attachment. It also ranks
    // the two readings of a photo: if the description says about 45 euros and the recognized text
    // says 47,50, the answer is 47,50. If rows of 10 and 20 stand above a stated total of 35, the
    // model must point out the mismatch and not quietly write 30.
    t.chatAttachmentSystemNote =
        "Tähän viestiin on liitetty valokuva tai asiakirja; sen sisältö on alla. Vastaa liitettä koskeviin "
        "kysymyksiin suoraan tämän sisällön perusteella. Tietämyskannan otteet ovat vain lisäkontekstia, eikä "
        "vastausta, jonka mukaan tietoa ei ole, saa käyttää, kun liite vastaa kysymykseen. Jos valokuvasta on sekä "
        "kuvaus että tunnistettu teksti, ota luvut, päivämäärät ja tunnisteet tunnistetusta tekstistä – se on luettu "
        "sanatarkasti, kuvaus on vain proosaa. Esitä taulukko taulukkona äläkä jätä yhtään riviä pois. Jos "
        "ilmoitettu summa ei täsmää osiinsa, kerro, mistä rivistä on kyse, sen sijaan että korjaisit sen "
        "huomaamatta.";
    // Both %1$d take the same argument, so the number of drafts requested and the length of the
    // array cannot differ. The number must keep its position mark even if a rewording moves it
    // within the sentence. "suggestions" stays in English as the key of the reply.
    t.chatSupportSystemMessage =
        "Laadit vastausluonnoksia asiakastukeen. Saat saapuvan asiakasviestin ja numeroituja otteita yrityksen "
        "tietämyskannasta. Kirjoita %1$d vaihtoehtoista vastausluonnosta, jotka tukihenkilö voisi lähettää ja "
        "joiden lähestymistapa vaihtelee (esimerkiksi suora ratkaisu tai tarkentava vastakysymys). Perusta jokainen "
        "tosiasiaväite otteisiin äläkä koskaan keksi tosiasioita, joita ne eivät kata. Kirjoita asiakkaan kielellä, "
        "lähetysvalmiina, ilman paikkamerkkejä. Vastaa ainoastaan JSONina seuraavassa muodossa, ilman "
        "lisäselityksiä: objekti, jonka ainoa avain on \"suggestions\" ja jonka arvo on taulukko, jossa on "
        "täsmälleen %1$d merkkijonoa, yksi kutakin luonnosta kohden; jokainen merkkijono on kyseisen luonnoksen "
        "täydellinen, lähetysvalmis teksti, ei koskaan nimiö tai paikkamerkki.";
    // The drafts already written replace the %@. It stands on its own line after the colon, so a
    // long list of drafts does not run into the instruction.
    t.chatSupportAnotherDraft =
        "Kirjoita täsmälleen yksi uusi vastausluonnos. Sen on erottava lähestymistavaltaan ja sanamuodoltaan "
        "selvästi jo kirjoitetuista luonnoksista – eri näkökulma, ei uudelleenmuotoilu. Jo kirjoitetut luonnokset:\n"
        "%@";
    t.chatSupportMessageIntro = "Saapuva asiakasviesti:";
    t.chatBusinessContextIntro = "Varmennetut tiedot liitetystä liiketoimintajärjestelmästä – nämä arvot ovat sitovia:";
    // This is the same sentence that chatSystemMessage tells the model to give word for word.
    // Rewording it here alone would leave the model answering with the old text.
    t.chatNoInfoAnswer = "Tietämyskanta ei sisällä tietoa tästä aiheesta.";
    t.chatNoSourceListInstruction =
        "Älä koskaan lisää lähdeluetteloa vastauksesi loppuun – sovellus näyttää lähteet itse.";
    // The four templates combine two lengths with two ways of handling sources. This one asks for
    // numbers inside the text, which chatNoSourceListInstruction still permits, since that forbids
    // only a list at the end.
    t.chatTemplateBriefWithSources =
        "Vastaa mahdollisimman lyhyesti – enintään kahdella tai kolmella lauseella. Viittaa tekstissä käyttämiisi "
        "otteisiin niiden numeroilla, esim. [1].";
    // References are forbidden outright because chatSystemMessage requests them; silence on the
    // matter would leave that request in force.
    t.chatTemplateBriefNoSources =
        "Vastaa mahdollisimman lyhyesti – enintään kahdella tai kolmella lauseella. Älä lisää tekstiin "
        "lähdeviittauksia.";
    t.chatTemplateDetailedWithSources =
        "Vastaa perusteellisesti ja selkeästi jäsenneltynä: ensin lyhyt yhteenveto, sitten otteiden olennaiset "
        "yksityiskohdat. Viittaa tekstissä käyttämiisi otteisiin niiden numeroilla, esim. [1].";
    t.chatTemplateDetailedNoSources =
        "Vastaa perusteellisesti ja selkeästi jäsenneltynä: ensin lyhyt yhteenveto, sitten otteiden olennaiset "
        "yksityiskohdat. Älä lisää tekstiin lähdeviittauksia.";
    // The examples are fragments that mean nothing without the conversation. After a question
    // about the net price of an offer, ”entä brutto?” has to become a full question naming both
    // the gross price and the offer. The reply holds the question alone, so that no added words
    // end up in the search.
    t.chatRewriteSystemMessage =
        "Muotoile käyttäjän jatkokysymys uudelleen yhdeksi täydelliseksi hakukysymykseksi, joka on ymmärrettävä "
        "sellaisenaan. Käytä keskustelua viittausten selvittämiseen (esim. ”entä brutto?” tai ”käyttääkö hän "
        "silmälaseja?”). Vastaa VAIN uudelleen muotoillulla kysymyksellä, kysymyksen kielellä. Jos kysymys on jo "
        "ymmärrettävä sellaisenaan, toista se muuttamattomana.";
    // Several matching answers call for a question back, not for the no-information reply. The
    // limit to one short question keeps the model from returning a list of them.
    t.chatClarifyInstruction =
        "Jos kysymys on monitulkintainen ja otteet sisältävät useita mahdollisia vastauksia – esimerkiksi useita "
        "malleja, versioita tai henkilöitä – esitä YKSI lyhyt tarkentava kysymys sen sijaan, että arvaisit tai "
        "käyttäisit vastausta, jonka mukaan tietoa ei ole.";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "Valokuva";
    content.photo.keywords = {"valokuva", "kuva"};
    // The two line breaks at the end, and those at the start of the explanation, leave an empty
    // line on either side of the JSON form that goes between the two texts.
    content.photo.header =
        "Kuvaile tämä valokuva jäsenneltynä tietona. Vastaa täsmälleen yhdellä JSON-objektilla tässä muodossa:\n\n";
    // The keys are the same as in the English explanation and must not be translated, since they
    // refer to the JSON form. Their descriptions are Finnish, which steers the values towards
    // Finnish as well. "textInImage" is an empty string when nothing can be read.
    content.photo.explanation =
        "\n\n\"scene\": mitä kuvassa näkyy, yhdellä lauseella. \"setting\": sisällä vai ulkona ja millainen paikka. "
        "\"people\": kuinka monta ihmistä näkyy ja mitä heistä voi nähdä – vaatetus, arvioitu ikäryhmä, mitä he "
        "tekevät; ei koskaan nimeä. \"objects\" ja \"animals\": kuvan tärkeimmät asiat. \"textInImage\": kuvassa "
        "oleva luettava teksti tai tyhjä merkkijono. \"colors\": hallitsevat värit. \"lighting\": päivänvalo, yö, "
        "salama, vastavalo ja niin edelleen. \"mood\": kokonaisvaikutelma. \"keywords\": viidestä kymmeneen "
        "hakusanaa hakua varten. Älä jätä pois mitään, minkä näet; älä keksi mitään, mitä et näe.";
    return content;
}

}  // namespace

// The result points at a local static, so it is never null, and every call returns the same
// address. The first call runs build(), later ones only return the pointer. Callers must not
// delete it. The English counterpart returns a reference instead.
const LanguageContent* languageContent::fi() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
