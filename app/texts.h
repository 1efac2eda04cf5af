#pragma once

#include <string>

// Every text that the program shows or writes, as UTF-8 literals in one place.
// They are converted once, at start, to the character set of where they go.
struct Texts {
    std::string menuTitle;
    std::string menuScheme;
    std::string menuLoad;
    std::string menuSolve;
    std::string menuExit;
    std::string askFileName;
    std::string cannotOpen;
    std::string cannotRead;
    std::string solveTitle;
    std::string augmentedHeading;
    std::string solutionHeading;
    std::string cannotCreate;
    std::string cannotWrite;
    std::string inaccurateSolution;
};

template <typename Encode> Texts makeTexts(Encode encode) {
    return {
        .menuTitle = encode("Решение трехдиагональных СЛАУ"),
        .menuScheme = encode("Компактная схема"),
        .menuLoad = encode("1   - Ввести данные из файла"),
        .menuSolve = encode("2   - Решить СЛАУ"),
        .menuExit = encode("Esc - Выход"),
        .askFileName = encode("Введите имя файла:"),
        .cannotOpen = encode("Не могу открыть файл "),
        .cannotRead = encode("Не могу прочитать данные из файла "),
        .solveTitle = encode("Решение СЛАУ"),
        .augmentedHeading = encode("Расширенная матрица системы:"),
        .solutionHeading = encode("Решение: "),
        .cannotCreate = encode("Не могу создать файл "),
        .cannotWrite = encode("Не могу записать файл "),
        .inaccurateSolution = encode("Внимание: решение неточно, обратная погрешность "),
    };
}
