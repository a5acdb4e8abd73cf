// ncdetect: plays the network setup against the detection library and shows what it answers.
#include <CLI/CLI.hpp>

#include <iostream>

#include "sim/linked_exports.h"
#include "tools/ncdetect/report.h"

int main(int argc, char** argv) {
    CLI::App app{"ncdetect: asks the OrvNcDet detection library what the setup would ask, and shows the answers"};
    bool json = false;
    app.add_flag("--json", json, "print the answers as JSON, for scripts");
    CLI11_PARSE(app, argc, argv);

    const NCDETECT_EXPORTS exports = LinkedExports();
    const Catalogue catalogue = ReadCatalogue(exports);
    if (json)
        PrintCatalogueJson(std::cout, catalogue);
    else
        PrintCatalogueText(std::cout, catalogue);
    return catalogue.complete ? 0 : 1;
}
